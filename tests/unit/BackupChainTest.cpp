#include "tasks/drivers/BackupChain.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The history's last record, as far as the decision reads it.
struct LastRun {
    int32_t Type = kBackupIncremental;
    int32_t Times = 1;
    int32_t Finished = 0;
    int32_t RealZip = 0;
};

// The task's settings the decision reads.
struct TaskSettings {
    int32_t Type = kBackupIncremental;
    int32_t OnlyFirstFull = 1;  // for the task's own type
    int32_t FullAfter = 0;      // fragments allowed before a new full backup, when not only first
    int32_t UseCompress = 0;
    int32_t SelfExtracting = 0;
};

struct ChainCase {
    const char* Name;
    std::optional<LastRun> Last;
    TaskSettings Task;
    ChainRun Files;
    ChainRun Copy;
};

CBackupHistoryRecord Record(const LastRun& last) {
    CBackupHistoryRecord record;
    record.BackupType = last.Type;
    record.BackupTimes = last.Times;
    record.IsFinish = last.Finished;
    record.LastIsRealZip = last.RealZip;
    return record;
}

CBackupObjectsBlock Objects(const TaskSettings& task) {
    CBackupObjectsBlock objects;
    objects.BackupType = task.Type;
    // The other type's limits are set to "a new full backup every time": they must not count.
    objects.OnlyFirstFullBackupByIncremental = 0;
    objects.FullBackupTimesByIncremental = 0;
    objects.OnlyFirstFullBackupByDifferential = 0;
    objects.FullBackupTimesByDifferential = 0;
    if (task.Type == kBackupIncremental) {
        objects.OnlyFirstFullBackupByIncremental = task.OnlyFirstFull;
        objects.FullBackupTimesByIncremental = task.FullAfter;
    } else if (task.Type == kBackupDifferential) {
        objects.OnlyFirstFullBackupByDifferential = task.OnlyFirstFull;
        objects.FullBackupTimesByDifferential = task.FullAfter;
    }
    return objects;
}

CBackupFilesBlock Files(const TaskSettings& task) {
    CBackupFilesBlock files;
    files.UseCompress = task.UseCompress;
    files.Compress.SelfExtracting = task.SelfExtracting;
    return files;
}

constexpr ChainRun kFull = ChainRun::kFull;
constexpr ChainRun kStart = ChainRun::kChainStart;
constexpr ChainRun kNext = ChainRun::kFragment;
constexpr int32_t kInc = kBackupIncremental;
constexpr int32_t kDiff = kBackupDifferential;

const ChainCase kCases[] = {
    {"full task without history", std::nullopt, {kBackupFull}, kFull, kFull},
    {"full task after an open chain", LastRun{}, {kBackupFull}, kFull, kFull},
    {"first run of an incremental task", std::nullopt, {}, kStart, kStart},
    {"first run of a differential task", std::nullopt, {kDiff}, kStart, kStart},
    {"open incremental chain", LastRun{}, {}, kNext, kNext},
    {"open differential chain", LastRun{kDiff, 4}, {kDiff}, kNext, kNext},
    {"finished chain", LastRun{kInc, 1, 1}, {}, kStart, kStart},
    {"chain of another backup type", LastRun{kDiff}, {}, kStart, kStart},
    {"chain of full backups, task now incremental", LastRun{kBackupFull, 1, 0}, {}, kStart, kStart},
    // A new full backup after FullAfter fragments: the chain's runs count the full one too.
    {"incremental limit not reached", LastRun{kInc, 3}, {kInc, 0, 3}, kNext, kNext},
    {"incremental limit passed", LastRun{kInc, 4}, {kInc, 0, 3}, kStart, kStart},
    {"differential limit not reached", LastRun{kDiff, 2}, {kDiff, 0, 2}, kNext, kNext},
    {"differential limit passed", LastRun{kDiff, 3}, {kDiff, 0, 2}, kStart, kStart},
    {"limit only for the first full backup", LastRun{kInc, 40}, {kInc, 1, 3}, kNext, kNext},
    // Only the files driver packs its output; the copy ignores these settings.
    {"plain zip now, chain not zipped", LastRun{}, {kInc, 1, 0, 1, 0}, kStart, kNext},
    {"plain zip now, chain zipped", LastRun{kInc, 1, 0, 1}, {kInc, 1, 0, 1, 0}, kNext, kNext},
    {"self-extracting now, chain not zipped", LastRun{}, {kInc, 1, 0, 1, 1}, kNext, kNext},
    // A copy chain's record without a run is one the copy reset: it has nothing to follow.
    {"record without a run", LastRun{kInc, 0}, {}, kNext, kStart},
};

TEST(BackupChainTest, WhatARunMakesOfTheChain) {
    for (const ChainCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        std::optional<CBackupHistoryRecord> last;
        if (c.Last)
            last = Record(*c.Last);
        const CBackupHistoryRecord* lastPtr = last ? &*last : nullptr;
        EXPECT_EQ(FileChainRun(lastPtr, Objects(c.Task), Files(c.Task)), c.Files);
        EXPECT_EQ(CopyChainRun(lastPtr, Objects(c.Task)), c.Copy);
    }
}

TEST(BackupChainTest, OnlyAFullBackupAfterAnOpenChainEndsIt) {
    const CBackupHistoryRecord open = Record(LastRun{});
    const CBackupHistoryRecord finished = Record(LastRun{kInc, 1, 1});
    EXPECT_TRUE(EndsOpenChain(ChainRun::kChainStart, &open));
    EXPECT_TRUE(EndsOpenChain(ChainRun::kFull, &open));
    EXPECT_FALSE(EndsOpenChain(ChainRun::kFragment, &open));
    EXPECT_FALSE(EndsOpenChain(ChainRun::kChainStart, &finished));
    EXPECT_FALSE(EndsOpenChain(ChainRun::kChainStart, nullptr));
}

}  // namespace
