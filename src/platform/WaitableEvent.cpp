/*
 * Keeps a flag under a mutex and wakes every waiter once it is set; nothing here clears it.
 */
#include "platform/WaitableEvent.h"

void CWaitableEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool CWaitableEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool CWaitableEvent::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping and after each wake-up, so a spurious wake-up does not
    // pass for the event.
    return changed_.wait_for(lock, timeout, [this] { return set_; });
}
