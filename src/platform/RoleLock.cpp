#include "platform/RoleLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/SharedFolderMode.h"

namespace {

// A lock needs no more than a descriptor of the file: whoever may open it may hold it, and so
// hold up every process that waits for it. Only the owner may (and in a folder its group
// shares, the members of that group, who share what the lock guards).
constexpr mode_t kLockFileMode = 0600;

int OpenLockFile(const std::string& path) {
    const mode_t mode = ModeMadeAt(path, kLockFileMode, /*folder=*/false);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);  // whatever the umask did
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    const int existing = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (existing >= 0) {
        // Earlier builds made lock files that their group could open too; and one made before
        // its folder was shared is opened to the group that now shares it.
        struct stat st {};
        if (::fstat(existing, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != mode)
            ::fchmod(existing, mode);
        return existing;
    }
    if (errno != EACCES)
        return existing;
    // A lock needs no write access: a file another user made may be read-only for us.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

int CRoleLock::TryTake(const std::string& path) {
    if (file_.IsOpen())
        return kRoleTaken;
    CFileHandle file(OpenLockFile(path));
    if (!file.IsOpen())
        return kRoleNoLockFile;
    for (;;) {
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            file_ = std::move(file);
            return kRoleTaken;
        }
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? kRoleHeld : kRoleNoLockFile;
    }
}

int CRoleLock::TakeWithin(const std::string& path, std::chrono::milliseconds bound) {
    constexpr std::chrono::milliseconds kRetry{10};
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const int rc = TryTake(path);
        if (rc != kRoleHeld || std::chrono::steady_clock::now() >= end)
            return rc;
        std::this_thread::sleep_for(kRetry);
    }
}

void CRoleLock::Release() {
    if (!file_.IsOpen())
        return;
    ::flock(file_.Get(), LOCK_UN);
    file_.Reset();
}
