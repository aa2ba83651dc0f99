/*
 * Decompresses one gzip file into a target file through zlib, streaming it in blocks so that
 * memory use stays fixed. GunzipFile checks the signature, works out the byte budget, opens the
 * target and hands its descriptor to Inflate, which reads, checks and writes block by block.
 * Inflate leaves a partial target behind when it fails; GunzipFile closes and removes it.
 */
#include "tasks/archive/GzipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/FileSystem.h"

namespace {

constexpr unsigned kBufferSize = 256 * 1024;

struct GzClose {
    void operator()(gzFile file) const { gzclose_r(file); }
};
using GzReader = std::unique_ptr<gzFile_s, GzClose>;

bool WriteAll(int fd, const char* data, size_t size) {
    // write may take only part of the block, so the loop goes on from the first unwritten byte.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Decompresses into the open `out`, at most `budget` bytes: 0, kExtractFailed or
// kExtractTooLarge.
int Inflate(const std::string& source, int out, const std::stop_token& stop, uint64_t budget) {
    int in = -1;
    struct stat st {};
    if (OpenRegularFileToRead(source, in, st) != 0)
        return kExtractFailed;
    GzReader reader(gzdopen(in, "rb"));
    // Once gzdopen succeeds the reader owns `in` and closes it; only on failure is it still ours
    // to close.
    if (!reader) {
        ::close(in);
        return kExtractFailed;
    }
    gzbuffer(reader.get(), kBufferSize);
    std::vector<char> buffer(kBufferSize);
    uint64_t written = 0;
    int got;
    while ((got = gzread(reader.get(), buffer.data(), kBufferSize)) > 0) {
        if (stop.stop_requested())
            return kExtractFailed;
        // `written` never exceeds `budget`, so the subtraction cannot wrap. With a budget of
        // 300000, a first block of 262144 leaves 37856, and a larger second block is refused
        // unwritten.
        if (uint64_t(got) > budget - written)
            return kExtractTooLarge;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return kExtractFailed;
        written += uint64_t(got);
    }
    // A file cut short can also end the loop with 0; only the stream's status tells it from a
    // proper end.
    int status = Z_OK;
    gzerror(reader.get(), &status);
    // gzread passes plain data through unchanged; the caller checked the signature, and a
    // member that turned out not to be deflate data shows up here.
    return got == 0 && status == Z_OK && gzdirect(reader.get()) == 0 ? 0 : kExtractFailed;
}

}  // namespace

bool HasGzipSignature(const std::string& path) {
    int fd = -1;
    struct stat st {};
    if (OpenRegularFileToRead(path, fd, st) != 0)
        return false;
    unsigned char head[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 2 && head[0] == 0x1f && head[1] == 0x8b;
}

int GunzipFile(const std::string& source, const std::string& target, std::stop_token stop,
               uint64_t limit) {
    // Checked before the open below truncates, so a source that is not gzip leaves an existing
    // target untouched.
    if (!HasGzipSignature(source))
        return kExtractFailed;
    const size_t slash = target.rfind('/');
    const uint64_t budget =
        UnpackBudget(slash == std::string::npos ? "." : target.substr(0, slash + 1), limit);
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return kExtractFailed;
    int rc = Inflate(source, out, stop, budget);
    // close can report a delayed write error; an earlier failure code is kept.
    if (::close(out) != 0 && rc == 0)
        rc = kExtractFailed;
    if (rc != 0)
        ::unlink(target.c_str());
    return rc;
}
