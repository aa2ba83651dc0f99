#include "tasks/host/TaskRunClaim.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/OwnedPath.h"

namespace {

// How long a refused run waits for the name of a claim's holder: 50 x 10 ms.
constexpr int kHolderNameAttempts = 50;
constexpr useconds_t kHolderNameWaitMicroseconds = 10 * 1000;

// "brisklyn-service, process 4711, user alice": who holds a claim, as its file says.
std::string ThisProcess() {
    std::string user = std::to_string(::geteuid());
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        user = found->pw_name;
    return std::string(program_invocation_short_name) + ", process " + std::to_string(::getpid()) +
           ", user " + user;
}

// The files of a task's claim in the data folder: its lock, the note of its run and the list of
// files its cut runs left. "" without a data folder.
constexpr char kNoteExtension[] = ".run";
constexpr char kLeftFilesExtension[] = ".left";

std::string ClaimPath(int32_t taskId, const char* extension) {
    const std::string data = g_DataFolder.Get();
    if (data.empty())
        return {};
    return data + kRunsFolderName + std::to_string(taskId) + extension;
}

}  // namespace

int CTaskRunClaim::Take(int32_t taskId, std::string& holder) {
    Release();
    holder.clear();
    const std::string path = ClaimPath(taskId, ".lock");
    if (path.empty())
        return kClaimNoDataFolder;
    const std::string runs = g_DataFolder.Get() + kRunsFolderName;
    if (const int rc = CreateDataFolder(runs); rc != 0) {
        holder = OwnedPathProblem("folder", runs, rc, OwnedPathKind::kFolder);
        return kClaimRefused;
    }
    std::string problem;
    switch (lock_.TryTake(path, problem)) {
        case kRoleTaken: {
            notePath_ = ClaimPath(taskId, kNoteExtension);
            // Telling who holds it is a courtesy: a claim file this process cannot write (one
            // another user made) is held all the same.
            // Written over the old text, then cut to length: the file is never empty meanwhile.
            const std::string who = ThisProcess() + "\n";
            const int fd = lock_.Descriptor();
            const bool told = ::pwrite(fd, who.data(), who.size(), 0) == ssize_t(who.size()) &&
                              ::ftruncate(fd, off_t(who.size())) == 0;
            static_cast<void>(told);
            return kClaimTaken;
        }
        case kRoleHeld: {
            // A claim taken a moment ago may not have its holder's name yet: the holder writes
            // it right after taking the lock.
            std::string text;
            for (int attempt = 0; attempt < kHolderNameAttempts; ++attempt) {
                if (ReadWholeFile(path, text) == 0 && !text.empty())
                    break;
                ::usleep(kHolderNameWaitMicroseconds);
            }
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            holder = text.empty() ? "another process" : text;
            return kClaimHeld;
        }
        default:
            holder = std::move(problem);
            return kClaimRefused;
    }
}

void CTaskRunClaim::Release() {
    // A released claim names nobody: the next holder's name is the only one a refused run reads.
    if (lock_.Held())
        static_cast<void>(::ftruncate(lock_.Descriptor(), 0));
    lock_.Release();
    notePath_.clear();
}

// The note: the run's start, its run log, who ran it and its process id, a line each.
bool CTaskRunClaim::FindCutOffRun(CCutOffRun& run) const {
    std::string text;
    if (!lock_.Held() || notePath_.empty() || ReadWholeFile(notePath_, text) != 0)
        return false;
    std::istringstream lines(text);
    std::string start;
    if (!std::getline(lines, start) || !std::getline(lines, run.RunLog))
        return false;
    std::getline(lines, run.Holder);
    std::string pid;
    if (std::getline(lines, pid))
        run.Pid = std::strtoll(pid.c_str(), nullptr, 10);
    run.StartTime = std::strtoll(start.c_str(), nullptr, 10);
    if (run.Holder.empty())
        run.Holder = "another process";
    return true;
}

void CTaskRunClaim::NoteRunBegun(int64_t startTime, const std::string& runLog) {
    if (!lock_.Held() || notePath_.empty())
        return;
    // A note that cannot be written only costs the mark of a run that is cut off.
    WriteFileAtomically(notePath_, std::to_string(startTime) + "\n" + runLog + "\n" +
                                       ThisProcess() + "\n" + std::to_string(::getpid()) + "\n");
}

void CTaskRunClaim::NoteRunEnded() {
    if (lock_.Held() && !notePath_.empty())
        ::unlink(notePath_.c_str());
}

std::string CTaskRunClaim::LeftFilesPath() const {
    if (!lock_.Held() || notePath_.empty())
        return {};
    // The note's path with the list's ending in place of its own.
    return notePath_.substr(0, notePath_.size() - (sizeof kNoteExtension - 1)) +
           kLeftFilesExtension;
}

namespace {

bool ClaimFileThere(int32_t taskId, const char* extension) {
    const std::string path = ClaimPath(taskId, extension);
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

bool CTaskRunClaim::RunNoted(int32_t taskId) {
    return ClaimFileThere(taskId, kNoteExtension);
}

bool CTaskRunClaim::LeftFilesNoted(int32_t taskId) {
    return ClaimFileThere(taskId, kLeftFilesExtension);
}
