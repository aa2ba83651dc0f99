/*
 * Gathers appended bytes in memory and writes them in large blocks to a temporary file that is
 * opened on the first append. A read first flushes what is gathered, so it sees every byte
 * appended so far. Append and ReadAt both stop at the first stored failure, which stays in error_.
 */
#include "platform/SpillFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"

namespace {

// Appends are gathered up to this many bytes before they are written.
constexpr size_t kWriteBlock = 1 << 20;

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

CSpillFile::~CSpillFile() {
    Close();
}

// The source is left with descriptor -1, so its destructor does not close the file that now
// belongs here.
CSpillFile::CSpillFile(CSpillFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      error_(std::exchange(other.error_, 0)),
      pending_(std::move(other.pending_)) {}

CSpillFile& CSpillFile::operator=(CSpillFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        error_ = std::exchange(other.error_, 0);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

void CSpillFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
    pending_.shrink_to_fit();
}

int CSpillFile::Open() {
    const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
    // Any failure here, not only a missing feature, leads on to the named file below.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return 0;
#endif
    // A file system without unnamed files: the name goes as soon as the file is open.
    std::string name = folder + "/brisklyn-spill.XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable copy with its own
    // terminator.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0)
        return errno;
    ::unlink(path.data());
    return 0;
}

int CSpillFile::Flush() {
    size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped; a
    // signal before any byte was taken just repeats the call.
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return error_ = errno;
        }
        done += static_cast<size_t>(n);
    }
    pending_.clear();
    return 0;
}

int CSpillFile::Append(const void* data, size_t size) {
    if (error_ != 0)
        return error_;
    if (fd_ < 0 && (error_ = Open()) != 0)
        return error_;
    // Size counts bytes as soon as they are gathered, before they reach the disk.
    pending_.append(static_cast<const char*>(data), size);
    size_ += size;
    if (pending_.size() >= kWriteBlock)
        return Flush();
    return 0;
}

int CSpillFile::ReadAt(uint64_t offset, void* data, size_t size) {
    if (error_ != 0)
        return error_;
    // Written as a subtraction because offset + size could wrap round. With 100 bytes held, offset
    // 90 allows a size of 10 and refuses 11. The refusal is not stored in error_, so the file
    // stays usable.
    if (offset > size_ || size > size_ - offset)
        return EINVAL;
    if (!pending_.empty() && Flush() != 0)
        return error_;
    if (ReadFileAt(fd_, offset, data, size) != size)
        return errno != 0 ? errno : EIO;
    return 0;
}
