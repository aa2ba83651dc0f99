#pragma once
// A small HTTP server of the test's own on 127.0.0.1: it answers each request with the next
// scripted answer (or the standing one), records what it was asked, and can hold an answer
// back, drop the connection, or send a body without a length. One connection at a time.
// Thread safety: every member may be called from any thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpAnswer {
    int Status = 200;
    std::string Body;
    int HoldMs = 0;         // wait this long before answering (cut short when the server ends)
    bool Drop = false;      // close the connection without any answer
    bool NoLength = false;  // no Content-Length: the body ends when the connection closes
};

struct HttpRequest {
    std::string Method;
    std::string Target;
    std::string Headers;  // the header lines as sent, each ending with "\r\n"
    std::string Body;
};

// One accepted connection; the TLS test wraps it.
class HttpChannel {
  public:
    explicit HttpChannel(int fd) : fd_(fd) {}
    virtual ~HttpChannel() { ::close(fd_); }
    // Bytes read (0 at the end, -1 on an error or time-out).
    virtual long Read(char* buffer, size_t size) { return ::recv(fd_, buffer, size, 0); }
    virtual bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const long sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }
    int Fd() const { return fd_; }

  private:
    int fd_;
};

using HttpChannelFactory = std::function<std::unique_ptr<HttpChannel>(int fd)>;

class LoopbackHttpServer {
  public:
    // Binds a free port; accepts connections at once, or from Listen() on (until then a
    // client is refused, as by a host where nothing listens).
    explicit LoopbackHttpServer(bool listenNow = true, HttpChannelFactory factory = {})
        : factory_(factory ? std::move(factory)
                           : [](int fd) { return std::make_unique<HttpChannel>(fd); }) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listenNow)
            Listen();
    }
    ~LoopbackHttpServer() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void Listen() {
        ::listen(listener_, 8);
        thread_ = std::thread([this] { Serve(); });
    }

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The answer to the next request that has no earlier scripted answer.
    void Script(HttpAnswer answer) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(answer));
    }
    // The answer when the script is used up (at first: status 200, body "0").
    void SetStandingAnswer(HttpAnswer answer) {
        std::lock_guard lock(mutex_);
        standing_ = std::move(answer);
    }

    std::vector<HttpRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `count` requests came (true) or `timeout` passed (false).
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

  private:
    void Serve() {
        for (;;) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    timeval limit{5, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                    if (std::unique_ptr<HttpChannel> channel = factory_(fd))
                        Handle(*channel);
                }
            }
            std::lock_guard lock(mutex_);
            if (ending_)
                return;
        }
    }

    void Handle(HttpChannel& channel) {
        HttpRequest request;
        if (!ReadRequest(channel, request))
            return;
        HttpAnswer answer;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back(request);
            if (script_.empty()) {
                answer = standing_;
            } else {
                answer = std::move(script_.front());
                script_.pop_front();
            }
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::milliseconds(answer.HoldMs),
                              [&] { return ending_; });
        }
        if (answer.Drop)
            return;
        std::string reply = "HTTP/1.1 " + std::to_string(answer.Status) + " Scripted\r\n";
        reply += "Content-Type: text/html\r\nConnection: close\r\n";
        if (!answer.NoLength)
            reply += "Content-Length: " + std::to_string(answer.Body.size()) + "\r\n";
        reply += "\r\n" + answer.Body;
        channel.Write(reply);
    }

    static bool ReadRequest(HttpChannel& channel, HttpRequest& request) {
        std::string data;
        char buffer[4096];
        size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const long got = channel.Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<size_t>(got));
        }
        const size_t lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        const size_t space = line.find(' ');
        request.Method = line.substr(0, space);
        request.Target = line.substr(space + 1, line.rfind(' ') - space - 1);
        request.Headers = data.substr(lineEnd + 2, headerEnd + 2 - (lineEnd + 2));
        std::string lower = request.Headers;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        size_t length = 0;
        if (const size_t at = lower.find("content-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 15));
        if (lower.find("expect: 100-continue") != std::string::npos)
            channel.Write("HTTP/1.1 100 Continue\r\n\r\n");
        request.Body = data.substr(headerEnd + 4);
        while (request.Body.size() < length) {
            const long got = channel.Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            request.Body.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    HttpChannelFactory factory_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<HttpAnswer> script_;
    HttpAnswer standing_{200, "0"};
    std::vector<HttpRequest> requests_;
    bool ending_ = false;
};

}  // namespace testsupport
