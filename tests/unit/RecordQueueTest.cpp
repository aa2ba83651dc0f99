/*
 * Checks the record queue from both ends: Push adds records, PopOldest hands them out in order and
 * tells by its result whether the batch goes on, has ended or the queue is empty, and
 * PeekOldestTime gives the date of the next record, or 0. The first tests run on one thread, where
 * each result can be foretold; the last sets eight pushing threads against one popping thread.
 */
#include "datafiles/RecordQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// LogID and LogType are fixed, so records built here differ only in text, date and task.
CLogRecord Record(const std::string& text, int64_t date, int32_t task = 1) {
    CLogRecord r;
    r.LogID = 7;
    r.CurrentTaskID = task;
    r.LogType = kLogGeneral;
    r.LogInformation = text;
    r.Date = date;
    return r;
}

TEST(RecordQueue, EmptyQueueHandsOutNothing) {
    CRecordQueue q;
    CLogRecord out = Record("untouched", 5);
    EXPECT_EQ(q.PopOldest(out), kQueueEmpty);
    EXPECT_EQ(out, Record("untouched", 5));
    EXPECT_EQ(q.PeekOldestTime(), 0);
}

TEST(RecordQueue, BatchesEndAtTheRecordsQueuedWhenTheyStarted) {
    CRecordQueue q;
    CLogRecord out;
    q.Push(Record("A", 10));
    q.Push(Record("B", 11));
    EXPECT_EQ(q.PopOldest(out), kQueueMoreInBatch);
    EXPECT_EQ(out.LogInformation, "A");
    q.Push(Record("C", 12));  // waits for the next batch
    EXPECT_EQ(q.PeekOldestTime(), 11);
    EXPECT_EQ(q.PopOldest(out), kQueueBatchEnd);
    EXPECT_EQ(out.LogInformation, "B");
    // Between batches the oldest queued record still shows, so a worker waiting for its
    // records to be consumed does not stop waiting while C is queued.
    EXPECT_EQ(q.PeekOldestTime(), 12);
    // C is alone in its batch, so its first pop already ends it.
    EXPECT_EQ(q.PopOldest(out), kQueueBatchEnd);
    EXPECT_EQ(out, Record("C", 12));
    EXPECT_EQ(q.PopOldest(out), kQueueEmpty);
    EXPECT_EQ(q.PeekOldestTime(), 0);

    q.Push(Record("D", 13));
    q.Push(Record("E", 14));
    q.Push(Record("F", 15));
    std::string order;
    std::vector<int> results;
    // D, E and F are all queued before the first pop and form one batch: two results of 0, then 1
    // with F.
    for (int r; (r = q.PopOldest(out)) != kQueueEmpty;) {
        order += out.LogInformation;
        results.push_back(r);
    }
    EXPECT_EQ(order, "DEF");
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));
}

TEST(RecordQueue, KeepsItsOwnCopy) {
    CRecordQueue q;
    CLogRecord r = Record("before", 1);
    q.Push(r);
    r.LogInformation = "after";
    CLogRecord out;
    q.PopOldest(out);
    EXPECT_EQ(out.LogInformation, "before");
    q.Push(Record("left for the destructor", 2));
}

// Many producers and the one consumer: every record arrives once, and each producer's records
// in the order it pushed them.
TEST(RecordQueue, ManyProducersOneConsumer) {
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 5000;
    CRecordQueue q;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kPerProducer; ++i)
                q.Push(Record(std::to_string(i), i + 1, p));
        });
    }
    // next[p] is the number due from producer p; a lost, repeated or reordered record breaks the
    // match.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    CLogRecord out;
    while (received < kProducers * kPerProducer) {
        // Empty here only means the producers are behind; the count of 40000 ends the loop.
        if (q.PopOldest(out) == kQueueEmpty) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(out.LogInformation, std::to_string(next[out.CurrentTaskID]));
        ++next[out.CurrentTaskID];
        ++received;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(q.PopOldest(out), kQueueEmpty);
    EXPECT_EQ(next, std::vector<int>(kProducers, kPerProducer));
}

}  // namespace
