// The journal of a copy's fragment: what a run reads back of what the last one wrote, and what
// it makes of it.
#include "tasks/drivers/CopyApplyJournal.h"

#include <gtest/gtest.h>

#include "model/TextHelpers.h"
#include "support/TempFolder.h"

namespace {

const CBinlogPosition kFrom{"host-bin.000004", 1200, 1700000000, 7};
const CBinlogPosition kLater{"host-bin.000005", 345, 1700000500, 7};

// Each step of a run, as the next run reads it back: a write shorter than the one before it
// leaves the old tail, which is not read.
TEST(CopyApplyJournal, EachStepReadsBackAsWritten) {
    testsupport::TempFolder folder;
    const std::string path = folder / kCopyApplyJournalName;
    CCopyApplyState read;
    EXPECT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kNone);

    CCopyApplyJournal journal;
    const CCopyApplyState start{1699999000, kFrom, kFrom, false};
    ASSERT_EQ(journal.Begin(path, start), 0);
    ASSERT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kRead);
    EXPECT_EQ(read, start);

    ASSERT_EQ(journal.Committing(), 0);
    ASSERT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kRead);
    EXPECT_TRUE(read.Committing);
    EXPECT_EQ(read.Applied, kFrom);

    // No place to take the log up at (a prepared XA transaction held back): still committing.
    ASSERT_EQ(journal.Committed({}), 0);
    ASSERT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kRead);
    EXPECT_TRUE(read.Committing);

    ASSERT_EQ(journal.Committed(kLater), 0);
    ASSERT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kRead);
    EXPECT_EQ(read, (CCopyApplyState{1699999000, kFrom, kLater, false}));

    // A journal begun anew over a longer one.
    CCopyApplyJournal next;
    const CCopyApplyState shorter{5, {}, {"b.1", 4, 0, 0}, false};
    ASSERT_EQ(next.Begin(path, shorter), 0);
    ASSERT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kRead);
    EXPECT_EQ(read, shorter);

    RemoveCopyApplyJournal(path);
    EXPECT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kNone);
}

TEST(CopyApplyJournal, AJournalNotWholeIsUnreadable) {
    testsupport::TempFolder folder;
    const std::string path = folder / kCopyApplyJournalName;
    const std::string whole = JournalText({3, kFrom, kLater, false});
    for (const std::string& text : {
             whole.substr(0, whole.size() - 4),  // no end
             std::string(),
             "chain x\n" + whole.substr(whole.find('\n') + 1),
             ReplaceAll(whole, "committing 0", "committing 2"),
             ReplaceAll(whole, "\t345\t", "\t3a5\t"),
         }) {
        SCOPED_TRACE(text);
        testsupport::WriteBytes(path, text);
        CCopyApplyState read;
        EXPECT_EQ(ReadCopyApplyJournal(path, read), JournalRead::kUnreadable);
        EXPECT_EQ(read, CCopyApplyState());
    }
}

TEST(CopyApplyJournal, WhatTheNextRunMakesOfIt) {
    const int64_t chain = 42;
    struct Case {
        const char* name;
        JournalRead read;
        CCopyApplyState left;
        LastApply expected;
    };
    const Case cases[] = {
        {"none", JournalRead::kNone, {}, LastApply::kNothing},
        {"unreadable", JournalRead::kUnreadable, {}, LastApply::kInDoubt},
        {"applied part", JournalRead::kRead, {chain, kFrom, kLater, false}, LastApply::kTakeUp},
        {"applied nothing", JournalRead::kRead, {chain, kFrom, kFrom, false}, LastApply::kNothing},
        {"committing", JournalRead::kRead, {chain, kFrom, kLater, true}, LastApply::kInDoubt},
        {"committing the first",
         JournalRead::kRead,
         {chain, kFrom, kFrom, true},
         LastApply::kInDoubt},
        // The history went on after the journal was written: its run went through.
        {"history moved on",
         JournalRead::kRead,
         {chain, kLater, kLater, true},
         LastApply::kNothing},
        {"another chain",
         JournalRead::kRead,
         {chain + 1, kFrom, kLater, true},
         LastApply::kNothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhatTheLastRunLeft(c.read, c.left, chain, kFrom), c.expected) << c.name;
}

}  // namespace
