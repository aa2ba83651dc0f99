#pragma once
// A manual-reset event: once set it stays set, and every wait on it returns at once.
// A thread that others wait for sets it as its last step.
// Thread safety: safe to share; mutex_ guards set_.
#include <chrono>
#include <condition_variable>
#include <mutex>

class CWaitableEvent {
  public:
    void Set();
    bool IsSet() const;
    // True when the event is set within `timeout` (at once when it is set already).
    bool WaitFor(std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;  // guarded by mutex_
};
