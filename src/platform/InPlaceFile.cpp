/*
 * Keeps a descriptor open on one small file and rewrites that file from offset 0; Create opens and
 * cuts it, later Write calls only overwrite.
 */
#include "platform/InPlaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SharedFolderMode.h"

int CInPlaceFile::Create(const std::string& path, std::string_view bytes) {
    Close();
    const mode_t mode = ModeMadeAt(path, 0600, /*folder=*/false);
    // O_EXCL tells a file made here from one that was already there, so only a new file gets its
    // mode set.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ >= 0)
        ::fchmod(fd_, mode);  // whatever the umask did
    else if (errno == EEXIST)
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0)
        return errno;
    int rc = Write(bytes);
    if (rc == 0 && ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0)
        rc = errno;
    if (rc != 0)
        Close();
    return rc;
}

int CInPlaceFile::Write(std::string_view bytes) {
    if (fd_ < 0)
        return -1;
    size_t done = 0;
    // pwrite may take fewer bytes than asked: with 60 of 100 taken, the next call writes 40 at
    // offset 60.
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

void CInPlaceFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
