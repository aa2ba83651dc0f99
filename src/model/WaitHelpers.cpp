/*
 * Waits for an event in short slices and lets the caller handle its input between them.
 */
#include "model/WaitHelpers.h"

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds kInputPollInterval{20};
}

int WaitThreadWithMessages(const CWaitableEvent* done, const std::function<int()>& handleInput,
                           std::chrono::milliseconds quiet) {
    if (done == nullptr)
        return kWaitFailed;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + quiet;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The slice is cut to the time left, and to 0 once the deadline has passed.
        if (done->WaitFor(std::clamp(left, std::chrono::milliseconds(0), kInputPollInterval))) {
            return kWaitSignalled;
        }
        if (handleInput && handleInput() > 0)
            deadline = Clock::now() + quiet;
        // The last look at the event catches one set while handleInput ran.
        if (Clock::now() >= deadline)
            return done->IsSet() ? kWaitSignalled : kWaitTimedOut;
    }
}
