#include "platform/FreeMemory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The margin an arena keeps at its free end: a few pages, so that a growing heap still asks the
// system for more only every few allocations.
constexpr int kArenaMargin = 16 * 1024;

// What stays untouched below the caller's frame: the functions this one calls, a signal
// handler that may run meanwhile, and the red zone below the stack pointer.
constexpr std::uintptr_t kKeptBelowFrame = 64 * 1024;

// The stack grows down on every platform this runs on: the pages from the stack's low end up to
// a margin below the current frame hold nothing that is still in use.
void ReturnUnusedStack() {
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 &&
                       pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!known || low == nullptr)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    volatile char here = 0;
    const auto frame = reinterpret_cast<std::uintptr_t>(&here);
    const auto stackLow = reinterpret_cast<std::uintptr_t>(low);
    if (frame < stackLow + guard + kKeptBelowFrame || frame >= stackLow + size)
        return;
    const std::uintptr_t begin = (stackLow + guard + page - 1) / page * page;
    const std::uintptr_t end = (frame - kKeptBelowFrame) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

}  // namespace

void ReturnFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    ReturnUnusedStack();
}

void ShrinkArenasWhenFreed() {
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_TOP_PAD_") == nullptr)
        ::mallopt(M_TOP_PAD, kArenaMargin);
#endif
}
