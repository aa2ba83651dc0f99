#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/SharedFolderMode.h"

namespace {

// Writes everything, retrying short writes and interrupted calls.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void RemoveKeepingErrno(const std::string& path) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
}

// Creates a new temporary file beside `path`, to take its place: with the owner, group and
// permissions of the file there (so that a rewrite by root leaves a user's file the user's),
// else `mode`. Its descriptor, with `temp` naming it; -1 when that failed (nothing is left
// behind).
int OpenTemporaryBeside(const std::string& path, mode_t mode, std::string& temp) {
    if (path.empty() || path.back() == '/')
        return -1;
    temp = path + ".tmp.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        mode = ModeMadeAt(path, mode, /*folder=*/false);
    } else {
        mode = old.st_mode & 0777;
        // Only root may give a file to another user; a user may give it any of their groups.
        // What cannot be kept is this user's, as a new file would be.
        struct stat made {};
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0)
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
    }
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        RemoveKeepingErrno(temp);
        return -1;
    }
    return fd;
}

// Writes `bytes` into a new temporary file beside `path` with `mode` and flushes it. True
// with `temp` naming it; false when that failed (nothing is left behind).
bool WriteTemporaryBeside(const std::string& path, std::string_view bytes, mode_t mode,
                          std::string& temp) {
    const int fd = OpenTemporaryBeside(path, mode, temp);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        RemoveKeepingErrno(temp);
    return ok;
}

// A rename is durable only once the folder entry is on the disk too.
void SyncFolderOf(const std::string& path) {
    const int dir = ::open(ParentFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes) {
    std::string data;
    if (ReadFileInPieces(path, 65536, [&](std::string_view piece) {
            data.append(piece);
            return true;
        }) != 0)
        return -1;
    bytes = std::move(data);
    return 0;
}

int ReadFileInPieces(const std::string& path, size_t piece,
                     const std::function<bool(std::string_view)>& take) {
    int fd = -1;
    struct stat st {};
    if (const int opened = OpenRegularFileToRead(path, fd, st); opened != 0) {
        errno = opened;
        return -1;
    }
    const int rc = ReadFileInPieces(fd, piece, take);
    const int error = errno;
    ::close(fd);
    errno = error;
    return rc;
}

int ReadFileInPieces(int fd, size_t piece, const std::function<bool(std::string_view)>& take) {
    std::vector<char> buffer(piece > 0 ? piece : 1);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            return 0;
        if (!take(std::string_view(buffer.data(), static_cast<size_t>(n))))
            return 1;
    }
}

size_t ReadFileAt(int fd, uint64_t offset, void* data, size_t size) {
    auto* out = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temp;
    if (!WriteTemporaryBeside(path, bytes, mode, temp))
        return -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        RemoveKeepingErrno(temp);
        return -1;
    }
    SyncFolderOf(path);
    return 0;
}

int CreateFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return EEXIST;
    std::string temp;
    if (!WriteTemporaryBeside(path, bytes, mode, temp))
        return -1;
    const int error = RenameNoReplace(temp, path);
    if (error != 0) {
        RemoveKeepingErrno(temp);
        return error == EEXIST ? EEXIST : -1;
    }
    SyncFolderOf(path);
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link is made only where no file is.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

CAtomicFileWriter::~CAtomicFileWriter() {
    Abandon();
}

void CAtomicFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        RemoveKeepingErrno(temp_);
    }
}

int CAtomicFileWriter::Open(const std::string& path, mode_t mode) {
    Abandon();
    failed_ = true;
    written_ = 0;
    writtenBack_ = 0;
    path_ = path;
    fd_ = OpenTemporaryBeside(path, mode, temp_);
    if (fd_ < 0)
        return -1;
    failed_ = false;
    return 0;
}

int CAtomicFileWriter::Write(std::string_view bytes) {
    if (failed_ || fd_ < 0)
        return -1;
    if (!WriteAll(fd_, bytes)) {
        failed_ = true;
        return -1;
    }
    Written(bytes.size());
    return 0;
}

void CAtomicFileWriter::Written(uint64_t bytes) {
    written_ += bytes;
    // A large file goes to the disk while the rest is made, so that Commit's flush waits only
    // for its end. A hint: the flush is what counts.
    constexpr uint64_t kWritebackStep = uint64_t{1} << 20;
    if (written_ - writtenBack_ < kWritebackStep)
        return;
    ::sync_file_range(fd_, static_cast<off_t>(writtenBack_),
                      static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
}

int CAtomicFileWriter::CopyFrom(int fd, uint64_t length) {
    if (failed_ || fd_ < 0)
        return -1;
    off_t from = 0;
    while (static_cast<uint64_t>(from) < length) {
        const auto want = static_cast<size_t>(
            std::min<uint64_t>(length - static_cast<uint64_t>(from), uint64_t{1} << 20));
        const ssize_t n = ::copy_file_range(fd, &from, fd_, nullptr, want, 0);
        if (n > 0) {
            Written(static_cast<uint64_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 ||
            (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)) {
            failed_ = true;  // the file ended early, or the copy failed
            return -1;
        }
        // A pair of file systems the kernel does not copy between: through this process.
        std::string piece(std::min<uint64_t>(length - static_cast<uint64_t>(from), 1 << 16), '\0');
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !WriteAll(fd_, std::string_view(piece.data(), static_cast<size_t>(got)))) {
            failed_ = true;
            return -1;
        }
        Written(static_cast<uint64_t>(got));
        from += got;
    }
    return 0;
}

int CAtomicFileWriter::Commit(struct stat* placed) {
    if (placed != nullptr)
        *placed = {};
    if (fd_ < 0)
        return -1;
    // The permissions the target has now: a reader may have narrowed them since Open.
    struct stat target {};
    if (::stat(path_.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        ::fchmod(fd_, target.st_mode & 07777);
    struct stat written {};
    if (failed_ || ::fsync(fd_) != 0 || (placed != nullptr && ::fstat(fd_, &written) != 0)) {
        Abandon();
        return -1;
    }
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        RemoveKeepingErrno(temp_);
        return -1;
    }
    SyncFolderOf(path_);
    // The rename changed the file's status time: it is read again at the path, and kept only
    // when the path still leads to the file written.
    if (placed != nullptr && (::stat(path_.c_str(), placed) != 0 ||
                              placed->st_dev != written.st_dev || placed->st_ino != written.st_ino))
        *placed = {};
    return 0;
}
