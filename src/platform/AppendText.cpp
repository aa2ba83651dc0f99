/*
 * Appends text to an open file descriptor and can start its way to the disk early.
 */
#include "platform/AppendText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int AppendTextToFile(int fd, std::string_view text) {
    if (fd < 0)
        return kAppendDone;
    if (lseek(fd, 0, SEEK_END) < 0)
        return kAppendFailed;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may take only part of the bytes, so the loop goes on from p. A call that a signal
        // interrupted is repeated.
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kAppendFailed;
        }
        p += n;
        left -= size_t(n);
    }
    return kAppendDone;
}

void StartWritingOut(int fd, int64_t offset, int64_t size) {
    if (fd >= 0 && offset >= 0 && size > 0)
        (void)sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}
