#include "tasks/host/TaskRunClaim.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"

namespace {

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

}  // namespace

int CTaskRunClaim::Take(int32_t taskId, std::string& holder) {
    Release();
    const std::string data = g_DataFolder.Get();
    if (data.empty())
        return kClaimUnchecked;
    const std::string folder = data + kRunsFolderName;
    if (CreateDataFolder(folder) != 0)
        return kClaimUnchecked;
    const std::string path = folder + std::to_string(taskId) + ".lock";
    switch (lock_.TryTake(path)) {
        case kRoleTaken: {
            // Telling who holds it is a courtesy: a claim file this process cannot write (one
            // another user made) is held all the same.
            const std::string who = ThisProcess() + "\n";
            const int fd = lock_.Descriptor();
            const bool told = ::ftruncate(fd, 0) == 0 &&
                              ::pwrite(fd, who.data(), who.size(), 0) == ssize_t(who.size());
            static_cast<void>(told);
            return kClaimTaken;
        }
        case kRoleHeld: {
            std::string text;
            ReadWholeFile(path, text);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            holder = text.empty() ? "another process" : text;
            return kClaimHeld;
        }
        default:
            return kClaimUnchecked;
    }
}

void CTaskRunClaim::Release() {
    lock_.Release();
}
