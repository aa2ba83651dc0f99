#include "platform/FreeMemory.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kDeepWork = 2 * 1024 * 1024;

// Resident pages of the calling thread's whole stack.
std::size_t ResidentStackPages() {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void* low = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    if (mincore(low, size, resident.data()) != 0)
        return 0;
    std::size_t count = 0;
    for (const unsigned char r : resident)
        count += r & 1;
    return count;
}

// A run's deep frames: touches kDeepWork bytes of stack, then returns.
__attribute__((noinline)) int WorkDeepInTheStack() {
    volatile char frame[kDeepWork];
    std::memset(const_cast<char*>(frame), 1, kDeepWork);
    return frame[kDeepWork / 2];
}

}  // namespace

// A scheduled task's thread waits for its next pass after each run: the pages its run touched
// deep in the stack go back to the system, not the frames still in use.
TEST(FreeMemory, AThreadAfterItsWorkGivesBackTheStackItNoLongerUses) {
    std::size_t before = 0;
    std::size_t after = 0;
    int kept = 0;
    std::thread worker([&] {
        kept = WorkDeepInTheStack();
        before = ResidentStackPages();
        ReturnFreeMemory();
        after = ResidentStackPages();
        kept += WorkDeepInTheStack();  // the stack grows there again as before
    });
    worker.join();
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(kept, 2);
    ASSERT_GT(before, after);
    EXPECT_GE(before - after, (kDeepWork - 256 * 1024) / page);
}
