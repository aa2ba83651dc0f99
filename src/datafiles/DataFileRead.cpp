#include "datafiles/DataFileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/LocalSocket.h"
#include "platform/OwnedPath.h"

namespace {

// Opens `path` as OpenDataFileToRead does into `file`, which closes it on every way out.
int OpenInto(const std::string& path, CFileHandle& file) {
    int fd = -1;
    const int rc = OpenDataFileToRead(path, fd);
    file.Reset(fd);
    return rc;
}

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
    CFileHandle file;
    std::string read;
    if (OpenInto(path, file) != 0 || ReadWholeFile(file.Get(), read) != 0)
        return -1;
    bytes = std::move(read);
    return 0;
}

int ReadDataFileInPieces(const std::string& path, size_t piece,
                         const std::function<bool(std::string_view)>& take) {
    CFileHandle file;
    if (OpenInto(path, file) != 0)
        return -1;
    return ReadFileInPieces(file.Get(), piece, take);
}

std::string DataFileReadRefusal(const std::string& path) {
    CFileHandle file;
    const int rc = OpenInto(path, file);
    if (rc != kPathNotOwned && rc != kPathOpen)
        return "";
    return OwnedPathProblem("data file", path, rc, /*folder=*/false);
}
