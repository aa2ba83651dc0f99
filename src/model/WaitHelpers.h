#pragma once
// Waiting for a thread to end while the waiting thread keeps handling its own input.
// Thread safety: runs on the caller's thread; the event is safe to share.
#include <chrono>
#include <functional>

#include "platform/WaitableEvent.h"

constexpr int kWaitSignalled = 0;
constexpr int kWaitTimedOut = 258;
constexpr int kWaitFailed = -1;
constexpr std::chrono::milliseconds kWaitQuietTime{3000};

// Waits until `done` is set (the thread sets it as its last step). Meanwhile it calls
// handleInput every few milliseconds; handleInput processes the input waiting for the caller's
// thread and returns how much it processed. Every time it processed some, the quiet time
// starts again: the wait times out only after `quiet` passes with neither the event nor new
// input. kWaitSignalled, kWaitTimedOut, or kWaitFailed when `done` is null. handleInput may be
// empty.
int WaitThreadWithMessages(const CWaitableEvent* done, const std::function<int()>& handleInput,
                           std::chrono::milliseconds quiet = kWaitQuietTime);
