/*
 * Opens data files for reading and turns refusals into sentences. The readers here go through
 * OpenInto, whose handle closes the descriptor, to OpenDataFileToRead, which picks the way of
 * opening by whether the path lies below the data folder. Its result code then either stops the
 * read or goes to DataFileProblem.
 */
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
    std::string relative;
    int rc = 0;
    if (DataFolderRelativePath(path, relative)) {
        // From the data folder down, no link is followed.
        rc = OpenRegularFileBeneath(g_DataFolder.Get(), relative, fd, st);
        // As a plain errno value a link would get no sentence from DataFileProblem.
        if (rc == ELOOP)
            rc = kPathLink;
    } else {
        rc = OpenRegularFileToRead(path, fd, st);
    }
    // The check works on the open descriptor and its status, so a file put at the path afterwards
    // cannot stand in for the one checked.
    if (rc == 0 && (rc = CheckOpenedDataFile(path, fd, st)) != 0) {
        ::close(fd);
        // OpenInto hands this value to its handle, which must not close the descriptor a second
        // time.
        fd = -1;
    }
    // Set last, since close may change errno.
    if (rc != 0)
        errno = rc > 0 ? rc : EACCES;
    return rc;
}

std::string DataFileProblem(const std::string& path, int rc) {
    if (rc != kPathNotOwned && rc != kPathOpen && rc != kPathVisible && rc != kPathLink)
        return "";
    // Named "path" because the link may be a folder on the way, not the data file.
    if (rc == kPathLink)
        return OwnedPathProblem("path", path, rc, OwnedPathKind::kFile);
    return OwnedPathProblem(
        "data file", path, rc,
        IsSharedDataFolderInUse() ? OwnedPathKind::kSharedFile : OwnedPathKind::kFile);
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
    // Asking can change the file: a successful open may narrow its mode through
    // CheckOpenedDataFile.
    return DataFileProblem(path, OpenInto(path, file));
}
