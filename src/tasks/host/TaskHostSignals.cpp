/*
 * Coordinates the host's threads with one mutex and one condition variable that every wait shares.
 * A thread changes a count under the lock and notifies after unlocking; each woken waiter then
 * tests its own condition again. Signal counts are used up by the waiter, whereas hurries_ and
 * moved_ only grow and are compared with a value read earlier.
 */
#include "tasks/host/TaskHostSignals.h"

#include <algorithm>

void CTaskHostSignals::Release(Which which) {
    {
        std::lock_guard lock(mutex_);
        int& count = which == kStatusChanged ? status_ : which == kLogChanged ? log_ : wake_;
        count = std::min(count + 1, kMaxCount);
    }
    // Waiters with different conditions share changed_, so waking just one could reach the wrong
    // thread.
    changed_.notify_all();
}

// Needs no notify: clearing counts cannot fulfil a waiter's condition.
void CTaskHostSignals::Reset() {
    std::lock_guard lock(mutex_);
    status_ = 0;
    log_ = 0;
    wake_ = 0;
}

int CTaskHostSignals::WaitAndTake(int wanted, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    auto pending = [&] {
        return ((wanted & kStatusChanged) && status_ > 0) || ((wanted & kLogChanged) && log_ > 0) ||
               ((wanted & kWriterWake) && wake_ > 0);
    };
    // The wait returns the condition's value even on a stop request, so signals already pending
    // are still taken.
    if (!changed_.wait(lock, stop, pending))
        return 0;
    int taken = 0;
    if ((wanted & kStatusChanged) && status_ > 0) {
        // Clearing the whole count merges releases: with status_ at 5 and log_ at 0, waiting for
        // both returns kStatusChanged once.
        status_ = 0;
        taken |= kStatusChanged;
    }
    if ((wanted & kLogChanged) && log_ > 0) {
        log_ = 0;
        taken |= kLogChanged;
    }
    if ((wanted & kWriterWake) && wake_ > 0) {
        wake_ = 0;
        taken |= kWriterWake;
    }
    return taken;
}

bool CTaskHostSignals::SleepUnlessStopped(std::chrono::milliseconds duration,
                                          std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Other notifications do not end this sleep, as the condition tests the stop request alone.
    return changed_.wait_for(lock, stop, duration, [&] { return stop.stop_requested(); });
}

bool CTaskHostSignals::Pace(std::chrono::milliseconds duration, uint64_t seen,
                            std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A count that already differs from `seen` skips the wait entirely.
    changed_.wait_for(lock, stop, duration, [&] { return hurries_ != seen; });
    return stop.stop_requested();
}

uint64_t CTaskHostSignals::Hurries() {
    std::lock_guard lock(mutex_);
    return hurries_;
}

void CTaskHostSignals::Hurry() {
    {
        std::lock_guard lock(mutex_);
        ++hurries_;
    }
    changed_.notify_all();
}

void CTaskHostSignals::NoteRecordsMoved() {
    {
        std::lock_guard lock(mutex_);
        ++moved_;
    }
    changed_.notify_all();
}

uint64_t CTaskHostSignals::RecordsMoved() {
    std::lock_guard lock(mutex_);
    return moved_;
}

bool CTaskHostSignals::SleepUntilRecordsMoved(uint64_t seen, std::chrono::milliseconds duration,
                                              std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, stop, duration, [&] { return moved_ != seen; });
    return stop.stop_requested();
}

CTaskHostSignals& TaskHostSignals() {
    static CTaskHostSignals signals;
    return signals;
}
