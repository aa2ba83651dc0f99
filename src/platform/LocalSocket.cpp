/*
 * Opens, accepts and checks Unix stream connections and moves exact byte counts over them within a
 * deadline. A server listens, accepts and then checks the peer's uid before it reads; a client
 * only connects. Both ends then use WriteAllUntil and ReadExactUntil, which try the transfer first
 * and go to poll only when the socket would block. A wake descriptor passed along is polled beside
 * the socket, so another thread can end a wait early. The setup calls return -1 and the transfers
 * a LocalIoResult.
 */
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

constexpr mode_t kSocketMode = 0660;

// Sets errno itself so that its callers can return -1 as after a failed system call. The zeroed
// buffer supplies the terminator, which is why the longest path is one byte shorter than sun_path.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() > MaxLocalSocketPath()) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int NewSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Milliseconds left until the deadline, for poll: 0 once it passed, never more than a minute
// per call (the callers loop).
int MillisecondsLeft(IoClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - IoClock::now()).count();
    if (left <= 0)
        return 0;
    // With 150 seconds left this gives 60000; the transfer loops then come back and ask again.
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits for `events` on fd or for the wake descriptor. kIoOk when fd is ready (or in error or
// hung up: the next transfer tells), else kIoWoken, kIoTimedOut, kIoFailed.
int WaitFor(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // Without a wake descriptor only the first entry is polled, and the second is never looked at.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int rc = ::poll(fds, count, timeoutMs);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return kIoFailed;
        }
        // The wake event is tested before the socket, so a stop wins even when the socket is ready
        // at the same moment.
        if (count == 2 && (fds[1].revents & POLLIN) != 0)
            return kIoWoken;
        if (rc == 0)
            return kIoTimedOut;
        if (fds[0].revents != 0)
            return kIoOk;
        return kIoTimedOut;
    }
}

}  // namespace

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Emptying the handle before returning the number keeps a moved-from handle from closing a
// descriptor that now has another owner.
int CFileHandle::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void CFileHandle::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

CWakeEvent::CWakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void CWakeEvent::Signal() {
    if (!fd_.IsOpen())
        return;
    // An eventfd takes writes of exactly eight bytes, hence the 64-bit value.
    const uint64_t one = 1;
    // A full counter is signalled already; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

void CWakeEvent::Clear() {
    if (!fd_.IsOpen())
        return;
    // One read sets the counter back to zero, so a single Clear undoes any number of signals. The
    // descriptor is non-blocking, so clearing an event that was not signalled returns at once.
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_.Get(), &value, sizeof value);
}

size_t MaxLocalSocketPath() {
    return sizeof(sockaddr_un::sun_path) - 1;
}

int ListenLocalSocket(const std::string& path, int backlog, CFileHandle& out) {
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    struct stat st;
    // lstat looks at the name itself: a symbolic link here is not a socket and ends in EEXIST,
    // even when it points to one.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;  // never replace a file that is not a socket
            return -1;
        }
        // A connection that succeeds proves a live listener. The probe handle closes it again on
        // return.
        CFileHandle probe;
        if (ConnectLocalSocket(path, probe) == 0) {
            errno = EADDRINUSE;
            return -1;
        }
        // ENOENT means the file went away in the meantime, which is just as good, since bind only
        // needs the name to be free.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return -1;
    }
    CFileHandle socket(NewSocket());
    if (!socket.IsOpen())
        return -1;
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    // The folder is the owner's alone, so the moment between bind and chmod opens nothing.
    if (::chmod(path.c_str(), kSocketMode) != 0 || ::listen(socket.Get(), backlog) != 0) {
        // unlink may change errno, and the caller is to see why chmod or listen failed.
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    // `out` is assigned only once every step has succeeded; on a failure it keeps what it held,
    // and the local handle closes the new socket.
    out = std::move(socket);
    return 0;
}

int ConnectLocalSocket(const std::string& path, CFileHandle& out) {
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    CFileHandle socket(NewSocket());
    if (!socket.IsOpen())
        return -1;
    // On a Unix socket a non-blocking connect either completes at once or fails (EAGAIN when
    // the listener's queue is full): it never leaves a connection half made.
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return -1;
    out = std::move(socket);
    return 0;
}

int AcceptLocalSocket(int listenFd, CFileHandle& out) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            out.Reset(fd);
            return 0;
        }
        // ECONNABORTED concerns one connection that ended before it was taken, so the next one is
        // tried. An empty queue gives EAGAIN and leaves with -1.
        if (errno != EINTR && errno != ECONNABORTED)
            return -1;
    }
}

int GetPeerCredentials(int fd, uid_t& uid, pid_t& pid) {
    ucred credentials;
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return -1;
    }
    uid = credentials.uid;
    pid = credentials.pid;
    return 0;
}

std::string DescribeProcess(pid_t pid) {
    const std::string number = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // The process may have ended already, so a name that cannot be read is no error.
    if (!std::getline(comm, name) || name.empty())
        return number;
    return name + ", " + number;
}

bool PeerAllowed(uid_t peerUid, uid_t ownUid) {
    return peerUid == 0 || peerUid == ownUid;
}

// Meant to run right after a connection is made, before its first byte is read. A closed handle is
// refused as well.
bool CheckPeerOrClose(CFileHandle& socket, uid_t ownUid) {
    uid_t uid = 0;
    pid_t pid = 0;
    if (!socket.IsOpen() || GetPeerCredentials(socket.Get(), uid, pid) != 0 ||
        !PeerAllowed(uid, ownUid)) {
        socket.Reset();
        return false;
    }
    return true;
}

int WriteAllUntil(int fd, const void* data, size_t size, IoClock::time_point deadline, int wakeFd) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns the SIGPIPE of a vanished peer into EPIPE, which is reported below as
        // kIoClosed.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            return kIoClosed;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return kIoFailed;
        // The deadline is looked at only when the socket would block, so bytes that can move at
        // once still move after it has passed.
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return kIoTimedOut;
        const int rc = WaitFor(fd, POLLOUT, wakeFd, left);
        // A timeout of WaitFor may be just its one-minute limit, so the loop tries again and
        // leaves the decision to MillisecondsLeft.
        if (rc != kIoOk && rc != kIoTimedOut)
            return rc;
    }
    return kIoOk;
}

int ReadExactUntil(int fd, void* data, size_t size, IoClock::time_point deadline, int wakeFd) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        // recv gives 0 at the end of the stream. The loop asks only while size is above 0, so 0
        // cannot mean an empty request.
        if (n == 0)
            return kIoClosed;
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            return kIoClosed;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return kIoFailed;
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return kIoTimedOut;
        // As in WriteAllUntil, only a wake or an error ends the loop here; a timeout is checked
        // against the deadline first.
        const int rc = WaitFor(fd, POLLIN, wakeFd, left);
        if (rc != kIoOk && rc != kIoTimedOut)
            return rc;
    }
    return kIoOk;
}

int WaitReadable(int fd, int wakeFd, std::chrono::milliseconds timeout) {
    // poll takes a negative timeout as no limit at all, so a negative value becomes 0, which looks
    // once and returns.
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    return WaitFor(fd, POLLIN, wakeFd, ms > 60000 ? 60000 : static_cast<int>(ms));
}
