#pragma once
// The task host's three counting signals: status-changed and log-changed (released by workers,
// sinks and AddTaskLog, drained by the notifier) and log-writer wake (released by the notifier,
// taken by the log writer), and the hurry of a run waiting for its records, which cuts the
// pauses of the notifier and the log writer short. One set per process, like the record queues
// they accompany.
// Thread safety: safe to share; mutex_ guards the counts.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

class CTaskHostSignals {
  public:
    enum Which { kStatusChanged = 1, kLogChanged = 2, kWriterWake = 4 };

    // Releases one signal; a count stays at most 100000.
    void Release(Which which);
    // Sets every count to 0 (a host that starts begins with no pending signal).
    void Reset();
    // Waits until one of `wanted` is pending or `stop` is requested, then takes every pending
    // count of `wanted`. The Which bits that were taken; 0 on a stop request.
    int WaitAndTake(int wanted, std::stop_token stop);
    // Sleeps for `duration` unless `stop` is requested first. True when stopped.
    bool SleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop);
    // The pause of the notifier and the log writer between their cycles: SleepUnlessStopped,
    // cut short (or skipped) once Hurries() differs from `seen`, which the caller read before
    // it took its signals: a hurry that came while it worked is not lost. True when stopped.
    bool Pace(std::chrono::milliseconds duration, uint64_t seen, std::stop_token stop);
    // A run waits for its records to be taken and written, or has just ended: the pauses
    // under way, and the next ones, end now.
    void Hurry();
    // How often Hurry was called so far.
    uint64_t Hurries();
    // Records left a queue: the notifier showed them or the log writer wrote them.
    void NoteRecordsMoved();
    // How often records have left a queue so far.
    uint64_t RecordsMoved();
    // Sleeps for `duration`, cut short once records have left a queue after `seen` (a count
    // of RecordsMoved): a run waiting for its records looks again as soon as they may be
    // written. True when stopped.
    bool SleepUntilRecordsMoved(uint64_t seen, std::chrono::milliseconds duration,
                                std::stop_token stop);

  private:
    static constexpr int kMaxCount = 100000;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    // Guarded by mutex_:
    int status_ = 0;
    int log_ = 0;
    int wake_ = 0;
    uint64_t hurries_ = 0;
    uint64_t moved_ = 0;
};

CTaskHostSignals& TaskHostSignals();
