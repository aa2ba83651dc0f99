/*
 * Turns off core dumps in two independent steps; prctl stands first in its condition so that it
 * runs even after setrlimit failed.
 */
#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

int ForbidCoreDumps() {
    int first = 0;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        first = errno;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && first == 0)
        first = errno;
    return first;
}
