/*
 * Keeps records in one deque, filled at the back by Push and emptied at the front by PopOldest. A
 * batch is only a countdown over that deque, so the two queries see records of the current and
 * later batches alike.
 */
#include "datafiles/RecordQueue.h"

#include <algorithm>
#include <utility>

CRecordQueue LogFileQueue;
CRecordQueue LogViewQueue;

int CRecordQueue::Push(const CLogRecord& record) {
    CLogRecord copy = record;  // copied before the lock: the lock covers only the link
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(copy));
    return 0;
}

int CRecordQueue::PopOldest(CLogRecord& out) {
    std::unique_lock lock(mutex_);
    if (batchLeft_ == 0) {
        if (records_.empty())
            return kQueueEmpty;
        // Fixed here for the whole batch: with 3 queued, the calls give 0, 0, 1 even if a Push
        // comes between.
        batchLeft_ = records_.size();
    }
    CLogRecord taken = std::move(records_.front());
    records_.pop_front();
    --batchLeft_;
    const int result = batchLeft_ == 0 ? kQueueBatchEnd : kQueueMoreInBatch;
    // The assignment to the caller's record needs no lock, so producers do not wait for it.
    lock.unlock();
    out = std::move(taken);
    return result;
}

int64_t CRecordQueue::PeekOldestTime() const {
    std::lock_guard lock(mutex_);
    return records_.empty() ? 0 : records_.front().Date;
}

bool CRecordQueue::HoldsRecordOf(int32_t taskId, int32_t logId) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const CLogRecord& r) {
        return r.CurrentTaskID == taskId && r.LogID == logId;
    });
}
