#pragma once
// The service link's byte streams: commands and messages read from a socket with a deadline,
// and written whole with one.
// Thread safety: a source is one reader's; the functions work on the caller's descriptor.
#include <chrono>
#include <string>

#include "platform/LocalSocket.h"
#include "tasks/servicelink/ServiceWire.h"

// How long one whole command or message may take to arrive or to leave.
inline constexpr std::chrono::milliseconds kServiceIoTimeout{5000};

// Reads from a connected socket until a deadline; a signalled wake descriptor (-1: none) ends
// a read early. After a failed read the stream is no longer aligned: drop the connection.
class CSocketWireSource : public CWireSource {
  public:
    CSocketWireSource(int fd, IoClock::time_point deadline, int wakeFd)
        : fd_(fd), deadline_(deadline), wakeFd_(wakeFd) {}
    bool ReadExact(void* data, size_t size) override {
        return ReadExactUntil(fd_, data, size, deadline_, wakeFd_) == kIoOk;
    }

  private:
    int fd_;
    IoClock::time_point deadline_;
    int wakeFd_;
};

// Writes the bytes of one command or message whole within `timeout`. True when they left;
// false when only part may have left (drop the connection then).
inline bool WriteServiceBytes(int fd, const std::string& bytes,
                              std::chrono::milliseconds timeout = kServiceIoTimeout) {
    return WriteAllUntil(fd, bytes.data(), bytes.size(), IoClock::now() + timeout, -1) == kIoOk;
}
