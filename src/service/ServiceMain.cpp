// brisklyn-service: runs the tasks in the background for the desktop program.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "datafiles/LogIndexTable.h"
#include "platform/CoreDumps.h"
#include "platform/Environment.h"
#include "platform/FreeMemory.h"
#include "service/ServiceDaemon.h"
#include "service/ServiceSettings.h"

int main(int argc, char** argv) {
    // The service holds the passwords of the task list and the data files.
    ForbidCoreDumps();
    CServiceSettings settings;
    std::string message;
    const int parsed =
        ParseServiceArguments(argc, argv, SystemEnvironment(), ::geteuid(), settings, message);
    if (parsed != 0) {
        std::fputs(message.c_str(), parsed == 1 ? stdout : stderr);
        return parsed == 1 ? 0 : 2;
    }
    // Every scheduled task's runs leave an allocator arena behind.
    ShrinkArenasWhenFreed();
    // No pane shows a run's records here: its run log keeps them.
    g_LogIndexTable.KeepRunRecords(false);
    // The stop signals arrive as readable data in the daemon's loop, never in the middle of it.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0)
        return 1;
    const int signalFd = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("brisklyn-service: signalfd");
        return 1;
    }
    // A client that vanishes must not end the daemon with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int rc = 1;
    {
        CServiceDaemon daemon(settings);
        rc = daemon.Run(signalFd);
        // A run that no stop reaches must not keep the process: its data files are written
        // whole or not at all, and the next start marks it as cut off.
        if (rc == kServiceRunLeft) {
            std::fflush(nullptr);
            std::_Exit(rc);
        }
    }
    ::close(signalFd);
    return rc;
}
