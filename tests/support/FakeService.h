#pragma once
// A service played by a test: it holds the role token and listens on the service's sockets in a
// runtime folder, takes one client at a time, reads the bytes of its commands and writes the
// messages the test gives it.
#include <chrono>
#include <string>

#include "platform/LocalSocket.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "tasks/servicelink/ServiceStream.h"
#include "tasks/servicelink/ServiceWire.h"

namespace servicetest {

// The bytes of a command.
inline std::string Bytes(int32_t code, int32_t taskId = 0, int32_t value = 0,
                         std::string text = "") {
    CServiceCommand c;
    c.Code = code;
    c.TaskId = taskId;
    c.Value = value;
    c.Text = std::move(text);
    return EncodeServiceCommand(c);
}

class FakeService {
  public:
    explicit FakeService(const std::string& runtime) : runtime_(runtime) {}

    bool Start() {
        return PrepareRuntimeFolder(runtime_) == 0 &&
               token.TryTake(runtime_ + ServiceObjectName("taskmanager")) == kRoleTaken &&
               ListenLocalSocket(runtime_ + ServiceObjectName("PIPEOUT"), 4, listenOut_) == 0 &&
               ListenLocalSocket(runtime_ + ServiceObjectName("PIPEIN"), 4, listenIn_) == 0;
    }
    // Takes the next client: its "PIPEOUT" and "PIPEIN" connections.
    bool Accept() {
        return WaitReadable(listenOut_.Get(), -1, std::chrono::seconds(30)) == kIoOk &&
               AcceptLocalSocket(listenOut_.Get(), out) == 0 &&
               WaitReadable(listenIn_.Get(), -1, std::chrono::seconds(30)) == kIoOk &&
               AcceptLocalSocket(listenIn_.Get(), in) == 0;
    }
    // The next `size` bytes of commands.
    std::string Read(size_t size) {
        std::string bytes(size, '\0');
        if (ReadExactUntil(in.Get(), bytes.data(), size, IoClock::now() + std::chrono::seconds(30),
                           -1) != kIoOk)
            return "(short)";
        return bytes;
    }
    // True when the client closed its command connection (after any bytes still queued).
    bool ClientClosed() {
        char byte = 0;
        return ReadExactUntil(in.Get(), &byte, 1, IoClock::now() + std::chrono::seconds(30), -1) ==
               kIoClosed;
    }
    bool Write(const std::string& bytes) { return WriteServiceBytes(out.Get(), bytes); }
    // Gives the role up, then ends the streams.
    void Stop() {
        token.Release();
        ::unlink((runtime_ + ServiceObjectName("PIPEOUT")).c_str());
        ::unlink((runtime_ + ServiceObjectName("PIPEIN")).c_str());
        listenOut_.Reset();
        listenIn_.Reset();
        out.Reset();
        in.Reset();
    }

    CRoleLock token;
    CFileHandle out;
    CFileHandle in;

  private:
    std::string runtime_;
    CFileHandle listenOut_;
    CFileHandle listenIn_;
};

}  // namespace servicetest
