#pragma once
// Unix stream sockets between two processes of the program on one machine (the service link),
// with every wait bounded: a peer that never answers costs at most the deadline given. Sockets
// are non-blocking and close on exec; writes never raise SIGPIPE.
// Thread safety: free functions on the caller's descriptors; CFileHandle and CWakeEvent are
// one owner's each, except CWakeEvent::Signal, which any thread may call.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

// A descriptor that closes itself. -1 when empty.
class CFileHandle {
  public:
    CFileHandle() = default;
    explicit CFileHandle(int fd) : fd_(fd) {}
    CFileHandle(CFileHandle&& other) noexcept : fd_(other.Release()) {}
    CFileHandle& operator=(CFileHandle&& other) noexcept;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    ~CFileHandle() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes the descriptor held, then holds `fd`.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// An eventfd that ends the waits below early: a thread that wants another one's wait to end
// (a stop) signals it. It stays signalled until cleared.
class CWakeEvent {
  public:
    CWakeEvent();
    // False when no eventfd could be made; the waits then run to their deadlines.
    bool IsValid() const { return fd_.IsOpen(); }
    void Signal();
    void Clear();
    int Fd() const { return fd_.Get(); }

  private:
    CFileHandle fd_;
};

using IoClock = std::chrono::steady_clock;

// Results of the waits and transfers below.
enum LocalIoResult : int {
    kIoOk = 0,
    kIoFailed = -1,   // an error of the socket (errno tells which)
    kIoClosed = 1,    // the peer closed its end: end of stream
    kIoTimedOut = 2,  // the deadline passed first
    kIoWoken = 3,     // the wake event was signalled first
};

// The longest path a socket address holds (without its terminating zero).
size_t MaxLocalSocketPath();

// Creates a socket listening at `path`, mode 0660, non-blocking. A socket file that nothing
// listens at any more (left by a process that died) is replaced. 0 with `out` set; -1 with
// errno EADDRINUSE when a live listener answers there, ENAMETOOLONG for a path too long, or
// the errno of the failed step.
int ListenLocalSocket(const std::string& path, int backlog, CFileHandle& out);

// Connects to a listener at `path` without waiting: a listener that does not take the
// connection at once (none there, or its queue full) is a failure. 0 with `out` set, else -1.
int ConnectLocalSocket(const std::string& path, CFileHandle& out);

// Takes one waiting connection of a listening socket. 0 with `out` set, -1 when none waits.
int AcceptLocalSocket(int listenFd, CFileHandle& out);

// The uid and pid of the process at the other end (what it was when it connected or listened).
// 0, or -1 when the socket cannot tell.
int GetPeerCredentials(int fd, uid_t& uid, pid_t& pid);

// "brisklyn-bench, process 4711": the process `pid` as its program name (/proc) and number;
// the number alone when the name cannot be read.
std::string DescribeProcess(pid_t pid);

// The rule for peers of the service link: root, or the same user as this process (ownUid).
bool PeerAllowed(uid_t peerUid, uid_t ownUid);

// Checks the peer of a connected socket by PeerAllowed. When the peer is refused or cannot be
// told, the socket is closed without reading anything from it and false is returned.
bool CheckPeerOrClose(CFileHandle& socket, uid_t ownUid);

// Writes all `size` bytes before `deadline`. kIoOk; kIoTimedOut, kIoWoken (wakeFd readable;
// -1 for none), kIoClosed (the peer is gone) or kIoFailed, after which an unknown part of the
// bytes was written.
int WriteAllUntil(int fd, const void* data, size_t size, IoClock::time_point deadline, int wakeFd);

// Reads exactly `size` bytes before `deadline`. kIoOk; kIoClosed when the stream ended first
// (also inside the bytes), kIoTimedOut, kIoWoken or kIoFailed, after which an unknown part
// was read.
int ReadExactUntil(int fd, void* data, size_t size, IoClock::time_point deadline, int wakeFd);

// Waits until `fd` has bytes or its peer closed (both kIoOk: the next read tells which), the
// wake event is signalled (kIoWoken), or `timeout` passes (kIoTimedOut). kIoFailed on error.
int WaitReadable(int fd, int wakeFd, std::chrono::milliseconds timeout);
