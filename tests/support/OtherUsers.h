#pragma once
// Users other than the test's own, for tests (run as root) that give files away to check that
// the program refuses what another user could have written, or that run the programs as two
// local users of one group. No user or group is added to the machine: the processes switch to
// ids that /etc need not know.
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace testsupport {

constexpr uid_t kNobody = 65534;        // "nobody" on Debian
constexpr uid_t kSomeoneElse = 65533;   // a user without a name
constexpr gid_t kMembersGroup = 64999;  // a group without a name, which both may share
constexpr gid_t kNoOtherGroup = static_cast<gid_t>(-1);

// A group that other users share with a path's owner, for tests that give a path to its group:
// kMembersGroup as root (a group of nobody's own: a group of its owner alone counts as the
// owner, as a user's private group does), else the process's own group.
inline gid_t SharedGroupOfTest() {
    return ::geteuid() == 0 ? kMembersGroup : ::getegid();
}

// Runs `child` in a forked process that became the user `uid` (its own group `uid`, and `group`
// as its one supplementary group unless kNoOtherGroup) before anything else; the process ends
// with _exit of what `child` returns (90 when it could not switch). Its process id (-1 when
// the fork failed).
inline pid_t ForkAsUser(uid_t uid, gid_t group, const std::function<int()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int groups = group == kNoOtherGroup ? 0 : 1;
        if (::setgroups(groups, &group) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(90);
        ::_exit(child());
    }
    return pid;
}

// Waits for the process `pid`: its exit status, -1 when it did not exit.
inline int WaitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `command` through /bin/sh as ForkAsUser's child, with this process's environment. Its
// exit status (-1 when it could not run); `output` gets what it printed on stdout and stderr.
inline int RunAsUser(uid_t uid, gid_t group, const std::string& command, std::string& output) {
    output.clear();
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ForkAsUser(uid, group, [&] {
        ::close(out[0]);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    ::close(out[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        output.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
    ::close(out[0]);
    return pid < 0 ? -1 : WaitChild(pid);
}

}  // namespace testsupport
