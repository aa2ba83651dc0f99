#pragma once
// The real brisklyn-service program in a child process, for the service link's tests: started
// on a runtime folder and a data folder of the test's, stopped with SIGTERM or killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"

extern char** environ;

namespace servicetest {

class ServiceProcess {
  public:
    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;
    ~ServiceProcess() { Kill(); }

    // Starts the program; its standard error goes to `logPath`. False when it cannot start.
    bool Start(const std::string& runtimeFolder, const std::string& dataFolder,
               const std::string& logPath) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string exe = BRISKLYN_SERVICE_EXE;
        std::vector<std::string> args = {exe, "--runtime-folder", runtimeFolder, "--data-folder",
                                         dataFolder};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }

    pid_t Pid() const { return pid_; }

    // Sends SIGTERM and waits (bounded) for the end. The exit status, or -1 when it had to be
    // killed or was not running.
    int Stop(std::chrono::seconds bound = std::chrono::seconds(60)) {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        return WaitExit(bound);
    }

    // Waits (bounded) for the program to end by itself. The exit status, or -1 when it had to
    // be killed.
    int WaitExit(std::chrono::seconds bound = std::chrono::seconds(60)) {
        if (pid_ <= 0)
            return -1;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return -1;
    }

    // SIGKILL, and the child reaped.
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// True while some process holds the role token of the runtime folder.
inline bool RoleHeldElsewhere(const std::string& runtimeFolder) {
    CRoleLock probe;
    const int rc = probe.TryTake(runtimeFolder + ServiceObjectName("taskmanager"));
    probe.Release();
    return rc == kRoleHeld;
}

}  // namespace servicetest
