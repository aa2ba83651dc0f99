/*
 * In builds with BRISKLYN_TEST_SEAMS, parks the calling thread for good at the point the
 * environment variable names.
 */
#include "platform/TestHold.h"

#ifdef BRISKLYN_TEST_SEAMS
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#endif

void HoldForTest(const char* point) {
#ifdef BRISKLYN_TEST_SEAMS
    const char* value = std::getenv(kTestHoldVariable);
    if (value == nullptr)
        return;
    const std::string hold = value;
    // The colon belongs to the comparison, so that a point named "save" does not answer to
    // "saveall:/tmp/x".
    const std::string prefix = std::string(point) + ":";
    if (hold.compare(0, prefix.size(), prefix) != 0)
        return;
    const int fd = ::open(hold.substr(prefix.size()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // The thread holds even when the file could not be made.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
#else
    static_cast<void>(point);
#endif
}
