#include "engine/sql/MappedFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "platform/AtomicFile.h"

namespace {

constexpr uint64_t kWholeReadLimit = uint64_t(1) << 32;  // 4 GiB

}  // namespace

CMappedFileReader::~CMappedFileReader() {
    Close();
}

int CMappedFileReader::Open(const std::string& path) {
    if (FileHandle >= 0)
        return -1;
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    FileHandle = fd;
    ReadOffset = 0;
    FileSize = uint64_t(st.st_size);
    return 0;
}

int CMappedFileReader::ReadAll(std::string& text) {
    text.clear();
    if (FileHandle < 0)
        return kReadFailed;
    if (ReadOffset >= FileSize)
        return kReadNothingLeft;
    const uint64_t remaining = FileSize - ReadOffset;
    if (remaining >= kWholeReadLimit)
        return kReadFailed;
    return ReadView(text, remaining);
}

int CMappedFileReader::ReadChunk(std::string& text, uint64_t requestedBytes) {
    if (FileHandle < 0) {
        text.clear();
        return kReadFailed;
    }
    if (ReadOffset >= FileSize) {
        text.clear();
        return kReadNothingLeft;
    }
    const uint64_t granule = AllocationGranularity == 0 ? 1 : AllocationGranularity;
    const uint64_t remaining = FileSize - ReadOffset;
    const uint64_t length = requestedBytes < granule ? granule : requestedBytes;
    uint64_t view = remaining;
    if (remaining >= granule) {
        view = length < remaining ? length : remaining;
        view -= view % granule;
    }
    return ReadView(text, view);
}

int CMappedFileReader::ReadView(std::string& text, uint64_t length) {
    try {
        text.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        text.clear();
        return kReadFailed;
    } catch (const std::length_error&) {
        text.clear();
        return kReadFailed;
    }
    // Fewer bytes: an error, or the end came early (the file shrank while being read).
    if (ReadFileAt(FileHandle, ReadOffset, text.data(), size_t(length)) != length) {
        text.clear();
        return kReadFailed;
    }
    ReadOffset += length;
    return kReadDelivered;
}

int CMappedFileReader::Close() {
    if (FileHandle >= 0) {
        // Linux releases the descriptor even when close reports an error, so the handle is
        // dropped in any case: keeping it would close someone else's descriptor later.
        const int rc = ::close(FileHandle);
        FileHandle = -1;
        if (rc != 0 && errno != EINTR)
            return 0;
    }
    ReadOffset = 0;
    FileSize = 0;
    return 1;
}
