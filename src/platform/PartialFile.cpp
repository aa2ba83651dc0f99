#include "platform/PartialFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <string_view>
#include "platform/SharedFolderMode.h"

#include "platform/AtomicFile.h"

namespace {

constexpr std::string_view kPartialEnding = ".partial";
constexpr mode_t kPartialFileMode = 0600;

void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// True when process `pid` has ended: no process answers to it, or the one that does is dead
// and only waits for its parent to reap it (a zombie, state Z, or X while it goes). A zombie has
// closed its files and released its locks: whatever it wrote is a leftover.
bool ProcessGone(pid_t pid) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::string stat;
    if (ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat) != 0)
        return false;
    // "pid (command) state ...": the command may hold any bytes, so the state follows the last
    // ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

// The process id that the temporary name `name` (no folder) gives to its writer when the name
// is one of `owner`'s ("." + final name + "." + owner + "-" + pid + ".partial"); 0 when it is
// not.
long WriterOf(std::string_view name, const std::string& owner) {
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(kPartialEnding))
        return 0;
    const std::string mark = "." + owner + "-";
    const std::string_view rest = name.substr(0, name.size() - kPartialEnding.size());
    const size_t at = rest.rfind(mark);
    if (at == std::string_view::npos || at == 0)
        return 0;
    const std::string pidText(rest.substr(at + mark.size()));
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end != '\0' || pid <= 0)
        return 0;
    return pid;
}

// Removes the temporary file `path` unless a writer holds its lock. 0 when removed; EBUSY when
// a writer holds it; ENOENT when it is gone; else the errno that kept it.
int RemoveUnheld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    // Held by a writer (this process may run it under another thread): not a leftover.
    int error = EBUSY;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        error = ::unlink(path.c_str()) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

std::string PartialFileName(const std::string& name, const std::string& owner) {
    return "." + name + "." + owner + "-" + std::to_string(::getpid()) +
           std::string(kPartialEnding);
}

CPartialFile::~CPartialFile() {
    if (!inPlace_)
        Discard();
}

int CPartialFile::Create(const std::string& folder, const std::string& name,
                         const std::string& owner, bool replace) {
    Discard();
    finalPath_ = folder + name;
    temporaryPath_ = folder + PartialFileName(name, owner);
    replace_ = replace;
    inPlace_ = false;
    struct stat st {};
    if (::lstat(finalPath_.c_str(), &st) == 0) {
        if (!replace)
            return EEXIST;
        // Only a file can take another's place: a folder of that name would fail the rename
        // after the whole file was written.
        if (S_ISDIR(st.st_mode))
            return EISDIR;
    }
    // A file of this name that no writer holds is an earlier run's leftover: taken over. One
    // that a writer holds belongs to a run still writing it.
    // In a folder its group shares, for that group too: another member's run of the task goes
    // on with the chain.
    const mode_t mode = ModeMadeAt(temporaryPath_, kPartialFileMode, /*folder=*/false);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd =
            ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
            return errno;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return EBUSY;
        }
        // Locked; still the file of that name (not one renamed or removed meanwhile)?
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) == 0 && ::lstat(temporaryPath_.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            // A backup holds all the data of what it backs up: its owner's alone, whatever
            // the umask (and whatever a leftover taken over had).
            if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, 0) != 0) {
                const int error = errno;
                ::close(fd);
                return error;
            }
            fd_ = fd;
            return 0;
        }
        ::close(fd);
    }
    return EBUSY;
}

int CPartialFile::Finish() {
    if (fd_ < 0)
        return 0;
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    // The lock goes with the close; until the rename the file is this run's by its name.
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    return error;
}

int CPartialFile::PutInPlace() {
    if (inPlace_)
        return 0;
    const int error = replace_
                          ? (::rename(temporaryPath_.c_str(), finalPath_.c_str()) == 0 ? 0 : errno)
                          : RenameNoReplace(temporaryPath_, finalPath_);
    if (error != 0)
        return error;
    inPlace_ = true;
    const size_t slash = finalPath_.find_last_of('/');
    SyncFolder(slash == std::string::npos ? "." : finalPath_.substr(0, slash + 1));
    return 0;
}

void CPartialFile::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    inPlace_ = false;
    temporaryPath_.clear();
}

int CPartialFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    int error = 0;
    if (inPlace_) {
        if (::unlink(finalPath_.c_str()) != 0 && errno != ENOENT)
            error = errno;
        inPlace_ = false;
    } else if (!temporaryPath_.empty()) {
        if (::unlink(temporaryPath_.c_str()) != 0 && errno != ENOENT)
            error = errno;
    }
    temporaryPath_.clear();
    return error;
}

int PartialFileStamp(const std::string& path, uint64_t& size, int64_t& modified) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    size = static_cast<uint64_t>(st.st_size);
    modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

int FinishPartialFile(const std::string& temporaryPath, const std::string& finalPath) {
    struct stat st {};
    if (::lstat(temporaryPath.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return errno;
        return ::lstat(finalPath.c_str(), &st) == 0 ? 0 : ENOENT;
    }
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
        return errno;
    const size_t slash = finalPath.find_last_of('/');
    SyncFolder(slash == std::string::npos ? "." : finalPath.substr(0, slash + 1));
    return 0;
}

int RemovePartialFilesOfGoneWriters(const std::string& folder, const std::string& owner,
                                    CLeftoverRemoval* what, const std::vector<std::string>& spared,
                                    pid_t endedWriter) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const long pid = WriterOf(name, owner);
        if (pid <= 0)
            continue;
        // The ended writer's files go whatever its process id answers now: a process that is
        // dying, or one that took the id afterwards.
        const bool ended = endedWriter > 0 && pid == endedWriter;
        if (!ended && pid != ::getpid() && !ProcessGone(static_cast<pid_t>(pid)))
            continue;
        if (std::find(spared.begin(), spared.end(), name) != spared.end())
            continue;
        const std::string path = folder + std::string(name);
        const int error = RemoveUnheld(path);
        if (error == 0) {
            ++removed;
            if (what != nullptr)
                what->Removed.push_back(path);
        } else if (what != nullptr && error != ENOENT && (error != EBUSY || ended)) {
            // A file of the ended writer that something still holds is one it left all the
            // same (a child it forked may hold the lock a while): kept, and said so.
            what->Kept.emplace_back(path, error);
        }
    }
    ::closedir(dir);
    return removed;
}

int RemovePartialFileOfEndedWriter(const std::string& path, const std::string& owner) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    if (WriterOf(name, owner) <= 0)
        return EINVAL;
    const int error = RemoveUnheld(path);
    return error == ENOENT ? 0 : error;
}
