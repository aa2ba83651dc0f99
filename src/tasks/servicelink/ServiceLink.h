#pragma once
// The desktop program's side of the service link. Exactly one process runs the tasks: the one
// that holds the role token, an exclusive lock on the file "taskmanager" of the shared runtime
// folder (RuntimeFolder.h). A service that runs tasks in the background listens on two Unix
// stream sockets there, "PIPEIN" (commands to it) and "PIPEOUT" (messages from it); the wire
// format is ServiceWire.h.
//
// What the listener sees stands for the service's start and stop signals: a service that
// takes connections has started (it waits for the role, which this process then hands over);
// the end of its stream together with a free token means it stopped (this process takes the
// role back). Every wait is bounded, every peer is checked (root or the same user), and a
// message that cannot be read whole ends the connection, which the listener then makes anew.
//
// Thread safety: safe to share between the thread that drives the host (commands,
// StartListener, StopListener) and the listener thread. linkMutex_ guards the sockets;
// only the listener reads "PIPEOUT" while it runs. The listener's changes of task items go
// through their own atomics and locks, of log records through g_LogIndexTable's lock and
// LogViewQueue, so the user interface's reads never overlap them.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/RoleLock.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskHostHooks.h"
#include "tasks/servicelink/ServiceWire.h"

class CServiceLink : public CTaskServiceLink {
  public:
    // `runtimeFolder`: the shared runtime folder, ending with "/". Peers are accepted when
    // they run as root or as `ownUid`.
    explicit CServiceLink(std::string runtimeFolder, uid_t ownUid = ::geteuid());
    // Stops the listener, disconnects and gives the role back.
    ~CServiceLink() override;
    CServiceLink(const CServiceLink&) = delete;
    CServiceLink& operator=(const CServiceLink&) = delete;

    // Makes the runtime folder when missing and tries the token without waiting. 1 with
    // isHost 1 when this process took it, 1 with isHost 0 when another process (the service)
    // holds it; 0 when the folder or the lock file cannot be made.
    int NegotiateTaskRole(int32_t& isHost) override;
    // Gives the token back when held. 1.
    int ReleaseTaskRole() override;
    // True while commands can be written (both sockets connected).
    bool IsLinkUp() const override;
    void SendTaskCommand(int32_t code, int32_t taskId, int32_t runOnce) override;
    void SendTaskRecord(int32_t code, const CTaskRecord& task) override;
    // Connects when `host` is not the host, and starts ServiceListenerThread when none runs.
    // The host must outlive the listener (StopListener, or the host's StopTaskHost).
    int StartListener(CTaskHost& host) override;
    int StopListener() override;
    // Writes code -1 when connected (bounded; a failure is ignored), then closes both sockets.
    // Writes nothing when the link is down. 1. On the listener's thread, or while none runs.
    int DisconnectService() override;

    // Connects to "PIPEOUT", then to "PIPEIN", checking the service's uid on each; never
    // waits for a service that does not take the connection at once. 1 when both are
    // connected (also when they were already), else 0 with nothing left open.
    int ConnectService();
    uint64_t LastServiceTable(std::vector<int32_t>& ids) const override;
    // Reads the task from the task list file of the data folder that the service names in
    // the runtime folder (ServiceDataFolderPath).
    int ReadServiceTask(int32_t id, CTaskRecord& task, std::string& why) override;

    // Command 10 with the WorkForUser option value, when the link is up (in either role).
    // Returns value.
    int SendWorkForUser(int32_t value);
    // Command 11 for a task whose run-log index was made anew, when the link is up. Returns 0.
    int SendTaskLogReset(int32_t taskId);

    // For a client that follows the service itself instead of starting the listener (a
    // command-line command): waits up to `wait` for a message on "PIPEOUT" and reads it whole
    // (within the I/O bound). kLinkMessage with `message` filled; kLinkQuiet when none came;
    // kLinkGone when the link is down, the stream ended or a message could not be read whole
    // (the link is then closed). Never while the listener runs.
    enum ReadMessageResult : int { kLinkMessage = 1, kLinkQuiet = 0, kLinkGone = -1 };
    int ReadMessage(CServiceMessage& message, std::chrono::milliseconds wait);

    // For tests: the bound of one command's write and of one message's read.
    void SetIoTimeout(std::chrono::milliseconds timeout) { ioTimeout_ = timeout; }

    const std::string& RuntimeFolder() const { return folder_; }

  private:
    void ServiceListenerThread(std::stop_token stop, CTaskHost* host);
    // Reads one message from "PIPEOUT" and applies it. 0, or -1 when the stream ended or the
    // message could not be read whole.
    int ReadAndApplyMessage(CTaskHost& host);
    // Keeps the task ids of a status table that came; when they are not those of the table
    // before (the service's list changed, or the link is new), compares every task of the
    // host's list that the table lists with the service's record of it and marks those that
    // differ foreign (CTaskHost::SetServiceForeign), so that no row shows the state of the
    // service's other task.
    void NoteStatusTable(CTaskHost& host, const CServiceMessage& table);
    // The task list file of the data folder the service names. 0; -1 with `why` set.
    int ServiceTaskListPath(std::string& path, std::string& why) const;
    // Writes one command whole; a command cut short ends the link.
    void Send(const CServiceCommand& command);
    // True when "PIPEOUT" shows the end of the stream (for a host that waits with a link).
    bool PeerGone();
    void Pause(std::chrono::milliseconds duration);

    // Fixed after construction:
    const std::string folder_;
    const std::string lockPath_;
    const std::string inPath_;
    const std::string outPath_;
    const uid_t ownUid_;
    std::chrono::milliseconds ioTimeout_;
    CWakeEvent wake_;  // ends the listener's waits when it is to stop

    std::mutex roleMutex_;
    CRoleLock role_;  // guarded by roleMutex_

    mutable std::mutex linkMutex_;
    // Guarded by linkMutex_ (the listener reads pipeOut_ outside it: only it closes it while
    // it runs):
    CFileHandle pipeIn_;
    CFileHandle pipeOut_;

    mutable std::mutex tableMutex_;
    // Guarded by tableMutex_: status tables received since the link was made, and the task
    // ids of the last one.
    uint64_t tablesSeen_ = 0;
    std::vector<int32_t> tableIds_;

    // The driving thread's:
    std::jthread listener_;
};

// Applies one message of the service to the tasks of `host`'s list:
//   1 status table: each record to the task with its id (records of unknown ids are skipped);
//     then the observer hears of it.
//   2 log records: each record of a known task gets the task's log key, joins the current-run
//     records of its run-log entry and LogViewQueue; then the observer hears of it (also for
//     an empty list).
//   3 ReloadLatestRunLog for the task.
//   4 the task's HistoryFilePath, when HistoryPathAllowed.
// Other codes change nothing.
void ApplyServiceMessage(CTaskHost& host, const CServiceMessage& message);
// A status record of the service is shown in a task of the host's list only when the task is
// not foreign (CTaskHost::IsServiceForeign): the service's task of that id is another one.

// True when a history path from the service names a place inside the data folder's History
// folder: empty (no history yet), or relative, without "." or ".." steps or empty steps, and
// resolving below History/.
bool HistoryPathAllowed(const std::string& path);

// The file in the runtime folder where a running service names its data folder: the folder's
// whole path (line feeds in it included) and a line feed. The service writes it when it starts
// listening and removes it when it stops.
std::string ServiceDataFolderPath(const std::string& runtimeFolder);
// Writes that file for `folder`. 0, or -1 when it cannot be written.
int WriteServiceDataFolder(const std::string& runtimeFolder, const std::string& folder);
// The data folder the service of the runtime folder names, whole. 0 with `folder` set; -1 when
// the file is missing, cannot be read or names none.
int ReadServiceDataFolder(const std::string& runtimeFolder, std::string& folder);

// The file in the runtime folder where a running service names the client it serves (one line,
// DescribeProcess of its process), so that a process it turns away can say who holds the
// tasks. Written when a client is taken in, removed when it goes.
std::string ServiceClientPath(const std::string& runtimeFolder);
// The client the service of the runtime folder names. 0 with `client` set; -1 when it names
// none.
int ReadServiceClient(const std::string& runtimeFolder, std::string& client);
