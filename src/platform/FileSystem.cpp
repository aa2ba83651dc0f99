#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Keeps the file open at `opened` in `fd` (with its status in `st`) when it is a regular file:
// 0; else closes it and gives the errno value (EINVAL for another kind of file).
int TakeRegularFile(int opened, int& fd, struct stat& st) {
    int rc = 0;
    if (::fstat(opened, &st) != 0)
        rc = errno;
    else if (!S_ISREG(st.st_mode))
        rc = EINVAL;
    if (rc != 0) {
        ::close(opened);
        return rc;
    }
    fd = opened;
    return 0;
}

}  // namespace

int OpenRegularFileToRead(const std::string& path, int& fd, struct stat& st) {
    fd = -1;
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return errno;
    return TakeRegularFile(opened, fd, st);
}

int OpenRegularFileBeneath(const std::string& folder, const std::string& relative, int& fd,
                           struct stat& st) {
    fd = -1;
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return errno;
    std::vector<std::string> names;
    for (size_t pos = 0; pos <= relative.size();) {
        const size_t slash = std::min(relative.find('/', pos), relative.size());
        const std::string name = relative.substr(pos, slash - pos);
        if (!name.empty() && name != ".")
            names.push_back(name);
        pos = slash + 1;
    }
    int rc = names.empty() ? EINVAL : 0;
    for (size_t i = 0; rc == 0 && i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        if (names[i] == "..") {
            rc = EINVAL;
            break;
        }
        const int flags = last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY;
        const int next = ::openat(at, names[i].c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            rc = errno;
            // A link met as a folder fails as something else than a folder.
            struct stat link {};
            if (rc == ENOTDIR && ::fstatat(at, names[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                rc = ELOOP;
            break;
        }
        ::close(at);
        at = next;
    }
    if (rc != 0) {
        ::close(at);
        return rc;
    }
    return TakeRegularFile(at, fd, st);
}

int ReadWholeFile(int fd, std::string& bytes) {
    bytes.clear();
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return -1;
        }
        if (n == 0)
            return 0;
        bytes.append(buf, static_cast<size_t>(n));
        offset += n;
    }
}

bool ListFolderEntries(int dirFd, std::vector<std::string>& names) {
    const int dupFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0)
        return false;
    DIR* dir = fdopendir(dupFd);
    if (dir == nullptr) {
        close(dupFd);
        return false;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return true;
}

namespace {

// Empties the open folder dirFd. Every step works relative to a descriptor and refuses to
// open a link as a folder, so a folder swapped for a link meanwhile is not followed either.
void RemoveEntries(int dirFd) {
    std::vector<std::string> names;
    if (!ListFolderEntries(dirFd, names))
        return;
    for (const std::string& name : names)
        RemoveEntryAt(dirFd, name);
}

}  // namespace

int RemoveEntryAt(int dirFd, const std::string& name) {
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name.c_str(), 0) == 0 ? 1 : 0;
    const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
        RemoveEntries(sub);
        close(sub);
    }
    return unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 ? 1 : 0;
}

int RemoveFolderTree(const std::string& path) {
    // A trailing slash would make the system follow a link in the last component.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder == "/")
        return 0;

    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    RemoveEntries(fd);
    close(fd);
    return rmdir(folder.c_str()) == 0 ? 1 : 0;
}

int FreeBytesOf(const std::string& folder, uint64_t& bytes) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return errno;
    bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return 0;
}
