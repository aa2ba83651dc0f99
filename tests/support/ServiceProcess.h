#pragma once
// Programs of the build in child processes, for the tests that run them as a user does: the
// real brisklyn-service program on a runtime folder and a data folder of the test's, and any
// other program with its output in a file.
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

// A program of the build in a child process whose standard output and error go to a file:
// started, then stopped with SIGTERM, waited for, or killed (always reaped).
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // Starts `exe` with `args` (without the program name) in the test's environment; standard
    // error, and standard output too when `withOutput`, are appended to `logPath`. False when
    // it cannot start.
    bool Start(const std::string& exe, std::vector<std::string> args, const std::string& logPath,
               bool withOutput = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (withOutput)
            posix_spawn_file_actions_adddup2(&actions, 2, 1);
        args.insert(args.begin(), exe);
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
    bool Running() const { return pid_ > 0; }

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
            if (TryReap(status))
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return -1;
    }

    // True when the program has ended (it is reaped then, its exit status in `code`).
    bool Ended(int& code) {
        int status = 0;
        if (pid_ <= 0 || !TryReap(status))
            return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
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
    bool TryReap(int& status) {
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        pid_ = -1;
        return true;
    }

    pid_t pid_ = -1;
};

// The real brisklyn-service program, started on a runtime folder and a data folder of the
// test's.
class ServiceProcess : public ChildProcess {
  public:
    // Starts the program; its standard error goes to `logPath`. False when it cannot start.
    bool Start(const std::string& runtimeFolder, const std::string& dataFolder,
               const std::string& logPath) {
        return ChildProcess::Start(BRISKLYN_SERVICE_EXE,
                                   {"--runtime-folder", runtimeFolder, "--data-folder", dataFolder},
                                   logPath);
    }
};

// True while some process holds the role token of the runtime folder.
inline bool RoleHeldElsewhere(const std::string& runtimeFolder) {
    CRoleLock probe;
    const int rc = probe.TryTake(runtimeFolder + ServiceObjectName("taskmanager"));
    probe.Release();
    return rc == kRoleHeld;
}

}  // namespace servicetest
