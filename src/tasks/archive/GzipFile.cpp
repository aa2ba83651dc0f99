#include "tasks/archive/GzipFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kBufferSize = 256 * 1024;

struct GzClose {
    void operator()(gzFile file) const { gzclose_r(file); }
};
using GzReader = std::unique_ptr<gzFile_s, GzClose>;

bool WriteAll(int fd, const char* data, size_t size) {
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

// Decompresses into the open `out`; false on any failure.
bool Inflate(const std::string& source, int out, const std::stop_token& stop) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    GzReader reader(gzdopen(in, "rb"));
    if (!reader) {
        ::close(in);
        return false;
    }
    gzbuffer(reader.get(), kBufferSize);
    std::vector<char> buffer(kBufferSize);
    int got;
    while ((got = gzread(reader.get(), buffer.data(), kBufferSize)) > 0) {
        if (stop.stop_requested())
            return false;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
    int status = Z_OK;
    gzerror(reader.get(), &status);
    // gzread passes plain data through unchanged; the caller checked the signature, and a
    // member that turned out not to be deflate data shows up here.
    return got == 0 && status == Z_OK && gzdirect(reader.get()) == 0;
}

}  // namespace

bool HasGzipSignature(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 2 && head[0] == 0x1f && head[1] == 0x8b;
}

int GunzipFile(const std::string& source, const std::string& target, std::stop_token stop) {
    if (!HasGzipSignature(source))
        return -1;
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return -1;
    bool ok = Inflate(source, out, stop);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlink(target.c_str());
        return -1;
    }
    return 0;
}
