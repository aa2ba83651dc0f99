#pragma once
// What every driver's run is made of: the run context (the run's log record, its error lines,
// its stop request and the task's progress), a session that belongs to the run and closes on
// every way out, and the one step that connects such a session with the run-log texts every
// driver writes.
//
// A driver's steps return kGoOn to let the run go on, or the run's end (a TaskRunResult) after
// logging why; the run returns the first end a step gave.
//
// Thread safety: one thread at a time, the task's worker thread; only the stop request and the
// run's active session are reached from other threads (through CTaskWorkerParam).
#include <cstdint>
#include <stop_token>
#include <string>

#include "engine/session/MySQLSession.h"
#include "model/ConnectionRecords.h"
#include "model/LogRecords.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"

// Not a TaskRunResult: the step went well and the run goes on.
constexpr int kGoOn = 1;

// One run of one task, as its driver sees it. `errorText` (emptied here) gets every error line
// logged; `item` and `run` must outlive the object. `run` may be null (a driver called without
// a worker): the run then never sees a stop request.
class CDriverRun {
  public:
    CDriverRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam* run);
    CDriverRun(const CDriverRun&) = delete;
    CDriverRun& operator=(const CDriverRun&) = delete;

    // An error record; its line is appended to the run's error text.
    void Error(const std::string& text);
    // A general record.
    void General(const std::string& text);
    // True once the run was asked to stop.
    bool Stopped() const;
    // Logs "User cancel." and returns kTaskRunCancelled.
    int Stop();
    // Logs `text` as an error record and returns kTaskRunFailed.
    int Fail(const std::string& text);
    // The task's progress: `range` steps of which none is done yet, then the percent done.
    void BeginProgress(int32_t range);
    void ShowProgress(int32_t percent);

    std::stop_token StopToken() const;
    CLogRecord& Log() { return log_; }
    std::string& ErrorText() { return errorText_; }
    CTaskListItem& Item() { return item_; }
    // Null when the driver runs without a worker.
    CTaskWorkerParam* Worker() const { return run_; }
    // The task as it was when the run began (a full backup takes into its selection what the
    // server gained since, RunSelection.h).
    CTaskRecord& Task() { return task_; }
    const CTaskRecord& Task() const { return task_; }

  private:
    std::string& errorText_;
    CTaskListItem& item_;
    CTaskWorkerParam* const run_;
    CTaskRecord task_;
    CLogRecord log_;
};

// A session of a run. Once registered, the run's stop request cuts its blocking call; it is
// unregistered before it closes (a stop never cuts a closed session) and closes on every way
// out. Must not outlive the run's CTaskWorkerParam.
class CRunSession {
  public:
    explicit CRunSession(CTaskWorkerParam* run) : run_(run) {}
    ~CRunSession() { Close(); }
    CRunSession(const CRunSession&) = delete;
    CRunSession& operator=(const CRunSession&) = delete;

    // Makes this the session a stop request cuts, and cuts it at once when the stop came
    // while it was connecting.
    void Register();
    // Makes this the session a stop request cuts (a run with two sessions switches).
    void Activate();
    // Unregisters the run's session and closes this one; again is harmless.
    void Close();

    CMySQLSession& operator*() { return session_; }
    CMySQLSession* operator->() { return &session_; }
    CMySQLSession& Get() { return session_; }

  private:
    CTaskWorkerParam* const run_;
    CMySQLSession session_;
};

// Which of the task's servers a session reaches; names the server in the run log.
enum class ServerRole { kSource, kDestination };

// Whether the connect step makes the new session the one a stop request cuts.
enum class SessionRegistration { kRegister, kLeaveUnregistered };

// Which of the task's own scripts a step runs: the one before its main work or the one after.
enum class ScriptMoment { kBefore, kAfter };

// The task's own script (RunTaskOwnScript) on `session`: its failed statements are logged and
// do not stop the run. kGoOn; kTaskRunCancelled ("User cancel.") on a stop request;
// kTaskRunFailed with the error record `failureText` when the connection is gone.
int RunOwnScriptStep(CDriverRun& run, CMySQLSession& session, ScriptMoment moment,
                     const std::string& failureText);

// Connects `session` to `server` (its charset choice resolved), logging "Connecting to the
// source|destination MySQL server (host:port)... " first and "Successfully connected to the
// MySQL server. MySQL version: ..." once connected (`version`, may be null, gets the server's
// version). kGoOn; kTaskRunCancelled ("User cancel.") on a stop request before or after the
// connection or one that came while a connection failed; kTaskRunFailed with the error record
// "Failed to connect to the MySQL server! Error NO. ..." when it failed. The session is set up
// (Connector) by the caller before.
int ConnectRunSession(CDriverRun& run, CRunSession& session, CConnectionBlock server,
                      ServerRole role, std::string* version = nullptr,
                      SessionRegistration registration = SessionRegistration::kRegister);
