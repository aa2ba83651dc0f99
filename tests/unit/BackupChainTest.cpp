#include "tasks/drivers/BackupChain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/PartialFile.h"
#include "support/TempFolder.h"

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

// ---- The journal a run leaves in its history entry, as the next run of the task finds it.

// Where one file of the journal is when the next run comes.
enum class Left {
    kInPlace,    // put in place and still under its final name
    kMovedAway,  // put in place, then moved away (an off-site copy, a clean-up)
    kTemporary,  // complete under its temporary name: the run was killed before putting it there
    kLaterFile,  // put in place; a later run's unfinished file has its temporary name since
    kLost,       // complete under its temporary name, then removed before it was in place
};

struct JournalCase {
    const char* Name;
    Left First;
    Left Second;
    bool Removals;  // the run replaced an older file at its path
    bool Settled;
    bool Whole;           // FinishPendingFiles: the chain holds every file
    const char* Missing;  // the file it names when not
};

// Journals of two files, put in place in their order; "-" for no missing file.
const JournalCase kJournals[] = {
    {"in place", Left::kInPlace, Left::kInPlace, false, true, true, "-"},
    {"moved away after the run", Left::kMovedAway, Left::kMovedAway, false, true, true, "-"},
    {"one moved, one in place", Left::kMovedAway, Left::kInPlace, false, true, true, "-"},
    {"killed before putting any in place", Left::kTemporary, Left::kTemporary, false, false, true,
     "-"},
    {"killed between the two", Left::kInPlace, Left::kTemporary, false, false, true, "-"},
    {"killed between the two, the first moved since", Left::kMovedAway, Left::kTemporary, false,
     false, false, "a.sql"},
    {"a temporary file lost before it was in place", Left::kLost, Left::kTemporary, false, false,
     false, "a.sql"},
    {"a later run's file under the temporary name", Left::kLaterFile, Left::kInPlace, false, true,
     true, "-"},
    {"a later run's file, the backup moved away", Left::kLaterFile, Left::kMovedAway, false, true,
     true, "-"},
    {"killed before removing the older file", Left::kInPlace, Left::kMovedAway, true, false, true,
     "-"},
};

constexpr const char* kComplete = "-- the run's complete backup\n";
constexpr const char* kUnfinished = "-- a later run's unfin";

TEST(BackupChainTest, AJournalIsSettledWhenNoTemporaryFileOfItIsLeft) {
    for (const JournalCase& c : kJournals) {
        SCOPED_TRACE(c.Name);
        testsupport::TempFolder folder;
        const std::string moved = folder / "offsite/";
        std::filesystem::create_directory(moved);
        CBackupHistoryRecord history;
        const std::pair<const char*, Left> files[] = {{"a.sql", c.First}, {"b.sql", c.Second}};
        for (const auto& [name, left] : files) {
            CPendingBackupFile file{folder / PartialFileName(name, "7"), folder / name};
            testsupport::WriteBytes(file.TemporaryPath, kComplete);
            ASSERT_EQ(PartialFileStamp(file.TemporaryPath, file.Size, file.Modified), 0);
            history.PendingFiles.push_back(file);
            if (left == Left::kTemporary)
                continue;
            if (left == Left::kLost) {
                std::filesystem::remove(file.TemporaryPath);
                continue;
            }
            std::filesystem::rename(file.TemporaryPath, file.FinalPath);
            if (left == Left::kMovedAway)
                std::filesystem::rename(file.FinalPath, moved + name);
            if (left == Left::kLaterFile)
                testsupport::WriteBytes(file.TemporaryPath, kUnfinished);
        }
        const std::string older = folder / "older_inc001.sql";
        if (c.Removals) {
            testsupport::WriteBytes(older, "-- the chain before\n");
            history.PendingRemovals.push_back(older);
        }

        EXPECT_EQ(JournalSettled(history), c.Settled);
        std::string missing = "-";
        std::vector<std::string> failures;
        EXPECT_EQ(FinishPendingFiles(history, missing, &failures), c.Whole);
        EXPECT_EQ(missing, std::string(c.Missing) == "-" ? "-" : folder / c.Missing);
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(history.PendingFiles.empty());
        EXPECT_TRUE(history.PendingRemovals.empty());
        EXPECT_FALSE(std::filesystem::exists(older));
        for (const auto& [name, left] : files) {
            SCOPED_TRACE(name);
            const std::string temporary = folder / PartialFileName(name, "7");
            // Every file the run left is under its final name, or where the user put it; a
            // later run's file is neither renamed nor removed, and nothing else appears.
            switch (left) {
                case Left::kInPlace:
                case Left::kTemporary:
                    EXPECT_EQ(testsupport::ReadBytes(folder / name), kComplete);
                    EXPECT_FALSE(std::filesystem::exists(temporary));
                    break;
                case Left::kMovedAway:
                case Left::kLost:
                    EXPECT_FALSE(std::filesystem::exists(folder / name));
                    EXPECT_FALSE(std::filesystem::exists(temporary));
                    break;
                case Left::kLaterFile:
                    EXPECT_EQ(testsupport::ReadBytes(temporary), kUnfinished);
                    break;
            }
        }
    }
}

// A journal written before it kept its files' size and time is finished as it was: a file
// under its temporary name is put in place.
TEST(BackupChainTest, AJournalWithoutStampsPutsItsTemporaryFilesInPlace) {
    testsupport::TempFolder folder;
    CBackupHistoryRecord history;
    history.PendingFiles.push_back({folder / PartialFileName("a.sql", "7"), folder / "a.sql"});
    testsupport::WriteBytes(history.PendingFiles[0].TemporaryPath, kComplete);
    EXPECT_FALSE(JournalSettled(history));
    std::string missing;
    EXPECT_TRUE(FinishPendingFiles(history, missing));
    EXPECT_EQ(testsupport::ReadBytes(folder / "a.sql"), kComplete);
}

}  // namespace
