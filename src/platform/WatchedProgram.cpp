#include "platform/WatchedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// posix_spawn's objects, destroyed on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    SpawnSetup() {
        if (posix_spawn_file_actions_init(&actions) != 0)
            return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ready = true;
    }
    ~SpawnSetup() {
        if (!ready)
            return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // No terminal, no inherited streams (a pipe of ours would break when we end), and the
    // signals as a fresh program expects them: the caller may block some (signalfd).
    int Configure() {
        int rc = 0;
        for (int fd = STDIN_FILENO; rc == 0 && fd <= STDERR_FILENO; ++fd) {
            rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                  fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (rc == 0)
            rc = posix_spawnattr_setsigmask(&attributes, &none);
        if (rc == 0)
            rc = posix_spawnattr_setsigdefault(&attributes, &all);
        if (rc == 0) {
            rc = posix_spawnattr_setflags(
                &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        return rc;
    }
};

}  // namespace

int CWatchedProgram::Start(const std::string& program, const std::vector<std::string>& arguments) {
    pidfd_.Reset();
    SpawnSetup setup;
    if (!setup.ready)
        return ENOMEM;
    if (const int rc = setup.Configure(); rc != 0)
        return rc;
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), environ);
    if (rc != 0)
        return rc;
    // The child stays ours (unreaped) until it is waited for, so its pid cannot be reused
    // before the pidfd holds it.
    // The system call itself: the C library's declaration of pidfd_open lacks C linkage in
    // some versions.
    pidfd_.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return 0;
}

int CWatchedProgram::TakeExitCode() {
    if (!pidfd_.IsOpen())
        return -1;
    siginfo_t info{};
    const int rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.Get()), &info,
                          WEXITED | WNOHANG);
    pidfd_.Reset();
    if (rc != 0 || info.si_pid == 0)
        return -1;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}
