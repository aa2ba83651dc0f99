#pragma once
// CRecordQueue: a first-in first-out queue of log records from any number of producer threads
// to one consumer thread, which takes them in batches; and its two instances LogFileQueue
// (drained by the log writer into run logs and error reports) and LogViewQueue (drained by
// whoever shows the records).
// Thread safety: safe to share. Push and PeekOldestTime from any thread; PopOldest from one
// consumer thread per queue. mutex_ guards every member.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "model/LogRecords.h"

// PopOldest results.
constexpr int kQueueEmpty = -1;       // nothing handed out
constexpr int kQueueMoreInBatch = 0;  // a record handed out; the batch holds more
constexpr int kQueueBatchEnd = 1;     // a record handed out; it was the batch's last

class CRecordQueue {
  public:
    CRecordQueue() = default;
    CRecordQueue(const CRecordQueue&) = delete;
    CRecordQueue& operator=(const CRecordQueue&) = delete;

    // Adds a copy of `record` as the newest. Always 0.
    int Push(const CLogRecord& record);

    // Hands out the oldest record of the current batch into `out`. A batch starts when none is
    // under way and holds every record queued at that moment; records pushed during a batch
    // wait for the next one. kQueueEmpty (out untouched), kQueueMoreInBatch or kQueueBatchEnd.
    // A consumer calls it until it gives kQueueEmpty or kQueueBatchEnd.
    int PopOldest(CLogRecord& out);

    // The Date of the oldest record not yet handed out, whether a batch is under way or not;
    // 0 when none is queued.
    int64_t PeekOldestTime() const;

    // Whether a record of task `taskId` with log key `logId` waits to be handed out.
    bool HoldsRecordOf(int32_t taskId, int32_t logId) const;

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::deque<CLogRecord> records_;  // oldest first
    size_t batchLeft_ = 0;            // records of the current batch still queued; 0 = none
};

extern CRecordQueue LogFileQueue;
extern CRecordQueue LogViewQueue;
