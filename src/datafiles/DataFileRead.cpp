#include "datafiles/DataFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/OwnedPath.h"

namespace {

// Closes the descriptor on every way out.
class CReadFile {
  public:
    CReadFile() = default;
    ~CReadFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CReadFile(const CReadFile&) = delete;
    CReadFile& operator=(const CReadFile&) = delete;

    int Open(const std::string& path) { return OpenDataFileToRead(path, fd_); }
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace

int OpenDataFileToRead(const std::string& path, int& fd) {
    fd = -1;
    // Without waiting: a pipe or device put where a data file belongs is refused below, not
    // waited on.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return errno;
    struct stat st {};
    int rc = 0;
    if (::fstat(opened, &st) != 0)
        rc = errno;
    else if (!S_ISREG(st.st_mode))
        rc = EINVAL;
    else
        rc = CheckOpenedDataFile(path, st);
    if (rc != 0) {
        ::close(opened);
        errno = rc > 0 ? rc : EACCES;
        return rc;
    }
    fd = opened;
    return 0;
}

int ReadDataFile(const std::string& path, std::string& bytes) {
    CReadFile file;
    std::string read;
    if (file.Open(path) != 0 || ReadWholeFile(file.Fd(), read) != 0)
        return -1;
    bytes = std::move(read);
    return 0;
}

int ReadDataFileInPieces(const std::string& path, size_t piece,
                         const std::function<bool(std::string_view)>& take) {
    CReadFile file;
    if (file.Open(path) != 0)
        return -1;
    return ReadFileInPieces(file.Fd(), piece, take);
}

std::string DataFileReadRefusal(const std::string& path) {
    CReadFile file;
    const int rc = file.Open(path);
    if (rc != kPathNotOwned && rc != kPathOpen)
        return "";
    return OwnedPathProblem("data file", path, rc, /*folder=*/false);
}
