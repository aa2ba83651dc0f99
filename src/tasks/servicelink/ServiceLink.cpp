#include "tasks/servicelink/ServiceLink.h"

#include <sys/socket.h>

#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/RuntimeFolder.h"
#include "tasks/servicelink/ServiceStream.h"

namespace {

// The goodbye of a client that leaves: short, since the program may be closing.
constexpr std::chrono::milliseconds kDisconnectTimeout{1000};

}  // namespace

CServiceLink::CServiceLink(std::string runtimeFolder, uid_t ownUid)
    : folder_(std::move(runtimeFolder)),
      lockPath_(folder_ + ServiceObjectName("taskmanager")),
      inPath_(folder_ + ServiceObjectName("PIPEIN")),
      outPath_(folder_ + ServiceObjectName("PIPEOUT")),
      ownUid_(ownUid),
      ioTimeout_(kServiceIoTimeout) {}

CServiceLink::~CServiceLink() {
    StopListener();
    ReleaseTaskRole();
}

int CServiceLink::NegotiateTaskRole(int32_t& isHost) {
    isHost = 0;
    if (PrepareRuntimeFolder(folder_) != 0)
        return kRoleUnsettled;
    std::lock_guard lock(roleMutex_);
    const int rc = role_.TryTake(lockPath_);
    if (rc == kRoleNoLockFile)
        return kRoleUnsettled;
    isHost = rc == kRoleTaken ? 1 : 0;
    return kRoleSettled;
}

int CServiceLink::ReleaseTaskRole() {
    std::lock_guard lock(roleMutex_);
    role_.Release();
    return 1;
}

bool CServiceLink::IsLinkUp() const {
    std::lock_guard lock(linkMutex_);
    return pipeIn_.IsOpen() && pipeOut_.IsOpen();
}

int CServiceLink::ConnectService() {
    std::lock_guard lock(linkMutex_);
    if (pipeIn_.IsOpen() && pipeOut_.IsOpen())
        return 1;
    pipeIn_.Reset();
    pipeOut_.Reset();
    CFileHandle out;
    CFileHandle in;
    if (ConnectLocalSocket(outPath_, out) != 0 || !CheckPeerOrClose(out, ownUid_))
        return 0;
    if (ConnectLocalSocket(inPath_, in) != 0 || !CheckPeerOrClose(in, ownUid_))
        return 0;
    pipeOut_ = std::move(out);
    pipeIn_ = std::move(in);
    {
        // A new link: what the service holds is known again from its first table.
        std::lock_guard tables(tableMutex_);
        tablesSeen_ = 0;
        tableIds_.clear();
    }
    return 1;
}

int CServiceLink::DisconnectService() {
    std::lock_guard lock(linkMutex_);
    if (pipeIn_.IsOpen()) {
        CServiceCommand bye;
        bye.Code = kServiceDisconnect;
        WriteServiceBytes(pipeIn_.Get(), EncodeServiceCommand(bye), kDisconnectTimeout);
        pipeIn_.Reset();
    }
    pipeOut_.Reset();
    return 1;
}

void CServiceLink::Send(const CServiceCommand& command) {
    const std::string bytes = EncodeServiceCommand(command);
    std::lock_guard lock(linkMutex_);
    if (!pipeIn_.IsOpen() || bytes.empty())
        return;
    if (WriteServiceBytes(pipeIn_.Get(), bytes, ioTimeout_))
        return;
    // The service would read the next command from the middle of this one: the link ends.
    // The listener owns the message socket; shutting it down shows it the end.
    pipeIn_.Reset();
    if (pipeOut_.IsOpen())
        ::shutdown(pipeOut_.Get(), SHUT_RDWR);
}

void CServiceLink::SendTaskCommand(int32_t code, int32_t taskId, int32_t runOnce) {
    CServiceCommand command;
    command.Code = code;
    command.TaskId = taskId;
    command.Value = runOnce;
    Send(command);
}

void CServiceLink::SendTaskRecord(int32_t code, const CTaskRecord& task) {
    CServiceCommand command;
    command.Code = code;
    command.TaskId = task.ID;
    if (MakeTaskXml(task, command.Text) != 0)
        return;
    Send(command);
}

int CServiceLink::SendWorkForUser(int32_t value) {
    CServiceCommand command;
    command.Code = kServiceWorkForUser;
    command.Value = value;
    Send(command);
    return value;
}

int CServiceLink::SendTaskLogReset(int32_t taskId) {
    CServiceCommand command;
    command.Code = kServiceTaskLogReset;
    command.TaskId = taskId;
    Send(command);
    return 0;
}

int CServiceLink::StartListener(CTaskHost& host) {
    if (listener_.joinable())
        return 1;
    if (host.IsHost() == 0)
        ConnectService();
    wake_.Clear();
    try {
        listener_ = std::jthread(
            [this, &host](std::stop_token stop) { ServiceListenerThread(stop, &host); });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

int CServiceLink::StopListener() {
    if (listener_.joinable()) {
        listener_.request_stop();
        wake_.Signal();
        listener_.join();
        wake_.Clear();
    }
    DisconnectService();
    return 1;
}

std::string ServiceDataFolderPath(const std::string& runtimeFolder) {
    return runtimeFolder + ServiceObjectName("datafolder");
}

namespace {

// The first line of a small file the service writes in the runtime folder: 0 with `line` set;
// -1 when the file is missing, cannot be read or its line is empty.
int ReadFirstLine(const std::string& path, std::string& line) {
    std::string text;
    if (ReadWholeFile(path, text) != 0)
        return -1;
    const size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    if (text.empty())
        return -1;
    line = text;
    return 0;
}

}  // namespace

int WriteServiceDataFolder(const std::string& runtimeFolder, const std::string& folder) {
    return WriteFileAtomically(ServiceDataFolderPath(runtimeFolder), folder + "\n");
}

int ReadServiceDataFolder(const std::string& runtimeFolder, std::string& folder) {
    // A path may hold line feeds: the note is the whole path, its one line end after it.
    std::string text;
    if (ReadWholeFile(ServiceDataFolderPath(runtimeFolder), text) != 0 || text.size() < 2 ||
        text.back() != '\n')
        return -1;
    text.pop_back();
    folder = std::move(text);
    return 0;
}

std::string ServiceClientPath(const std::string& runtimeFolder) {
    return runtimeFolder + ServiceObjectName("client");
}

int ReadServiceClient(const std::string& runtimeFolder, std::string& client) {
    return ReadFirstLine(ServiceClientPath(runtimeFolder), client);
}
