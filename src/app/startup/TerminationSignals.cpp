/*
 * Carries SIGTERM and SIGHUP from a signal handler to the Qt event loop through a socket pair.
 * OnSignal writes the number as one byte to fds_[1], the notifier wakes on fds_[0], and OnReadable
 * emits it.
 */
#include "app/startup/TerminationSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// The pipe end the handler writes to: set before the handlers are installed and cleared after
// they are removed, so a handler never sees it change.
int g_signalWriteFd = -1;

void OnSignal(int number) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_signalWriteFd >= 0)
        (void)::write(g_signalWriteFd, &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP};

}  // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
    // While one object is active, a second one stays without a notifier, and its destructor then
    // leaves the first one's handlers alone.
    if (g_signalWriteFd >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        return;
    g_signalWriteFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CTerminationSignals::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

CTerminationSignals::~CTerminationSignals() {
    if (notifier_ == nullptr)
        return;
    for (const int number : kSignals)
        ::signal(number, SIG_DFL);
    g_signalWriteFd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void CTerminationSignals::OnReadable() {
    unsigned char byte = 0;
    // The socket does not block, so the loop drains the waiting bytes and stops when read returns
    // -1; two queued signals give two emits.
    while (::read(fds_[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
