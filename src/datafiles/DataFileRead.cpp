#include "datafiles/DataFileRead.h"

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
    struct stat st {};
    int rc = OpenRegularFileToRead(path, fd, st);
    if (rc == 0 && (rc = CheckOpenedDataFile(path, st)) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (rc != 0)
        errno = rc > 0 ? rc : EACCES;
    return rc;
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
