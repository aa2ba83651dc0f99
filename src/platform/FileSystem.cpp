#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

int OpenRegularFileToRead(const std::string& path, int& fd, struct stat& st) {
    fd = -1;
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return errno;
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

namespace {

// Names of the entries of the open folder dirFd, without "." and "..". The descriptor stays
// open and owned by the caller.
bool ListEntries(int dirFd, std::vector<std::string>& names) {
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

// Empties the open folder dirFd. Every step works relative to a descriptor and refuses to
// open a link as a folder, so a folder swapped for a link meanwhile is not followed either.
void RemoveEntries(int dirFd) {
    std::vector<std::string> names;
    if (!ListEntries(dirFd, names))
        return;
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                RemoveEntries(sub);
                close(sub);
            }
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

}  // namespace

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
