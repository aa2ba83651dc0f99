#include "platform/RoleLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/OwnedPath.h"
#include "platform/SharedFolderMode.h"

namespace {

// A lock needs no more than a descriptor of the file: whoever may open it may hold it, and so
// hold up every process that waits for it. Only the owner may (and in a folder its group
// shares, the members of that group, who share what the lock guards).
constexpr mode_t kLockFileMode = 0600;

std::string OwnerName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

// Opens the lock file at `path`, made when it is missing; -1 with `problem` saying why not.
int OpenLockFile(const std::string& path, std::string& problem) {
    const mode_t mode = LockFileModeAt(path);
    // Never blocks: a FIFO in its place is refused, not waited on.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);  // whatever the umask did
        return fd;
    }
    if (errno != EEXIST) {
        problem = OwnedPathProblem("lock file", path, errno, OwnedPathKind::kFile);
        return -1;
    }
    int opened = ::open(path.c_str(), O_RDWR | kFlags);
    // A lock needs no write access: a file another member made may be read-only for us.
    if (opened < 0 && errno == EACCES)
        opened = ::open(path.c_str(), O_RDONLY | kFlags);
    const int openError = errno;
    CFileHandle existing(opened);
    struct stat st {};
    if (!existing.IsOpen() || ::fstat(existing.Get(), &st) != 0) {
        problem = LockFileProblem(path, existing.IsOpen() ? errno : openError);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = LockFileProblem(path, kPathNotRegular);
        return -1;
    }
    // Earlier builds made lock files that their group could open too; and one made before
    // its folder was shared is opened to the group that now shares it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 0777) != mode)
        ::fchmod(existing.Get(), mode);
    return existing.Release();
}

}  // namespace

mode_t LockFileModeAt(const std::string& path) {
    return ModeMadeAt(path, kLockFileMode, /*folder=*/false);
}

std::string LockFileProblem(const std::string& path, int rc) {
    switch (rc) {
        case ELOOP:
            rc = kPathLink;
            break;
        case EISDIR:
        case ENXIO:
            rc = kPathNotRegular;
            break;
        case EACCES: {
            struct stat st {};
            if ((LockFileModeAt(path) & S_IRWXG) == 0 || ::lstat(path.c_str(), &st) != 0)
                break;
            return "the lock file " + path + " may be opened by its owner (" +
                   OwnerName(st.st_uid) +
                   ") alone; the members of the group that shares its folder must open it "
                   "too (chmod 660)";
        }
        default:
            break;
    }
    return OwnedPathProblem("lock file", path, rc, OwnedPathKind::kFile);
}

int CRoleLock::TryTake(const std::string& path) {
    std::string problem;
    return TryTake(path, problem);
}

int CRoleLock::TryTake(const std::string& path, std::string& problem) {
    problem.clear();
    if (file_.IsOpen())
        return kRoleTaken;
    CFileHandle file(OpenLockFile(path, problem));
    if (!file.IsOpen())
        return kRoleNoLockFile;
    for (;;) {
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            file_ = std::move(file);
            return kRoleTaken;
        }
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return kRoleHeld;
        problem = OwnedPathProblem("lock file", path, errno, OwnedPathKind::kFile);
        return kRoleNoLockFile;
    }
}

int CRoleLock::TakeWithin(const std::string& path, std::chrono::milliseconds bound) {
    constexpr std::chrono::milliseconds kRetry{10};
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::string problem;
        const int rc = TryTake(path, problem);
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
