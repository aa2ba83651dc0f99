#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LockedDataFile.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "support/TempFolder.h"
#include "tasks/drivers/BackupChain.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

constexpr const char* kRoot = "Counter";

class LockedDataFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
    }
    void TearDown() override { g_TaskItemList.FreeTaskItemList(); }

    int Total(const std::string& path) { return ReadCountValue(kRoot, "Total", path); }

    DataFileChange AddOne(CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        doc.GoPath("Count");
        doc.UpdateChildContent("Total", FormatInt32Value(total + 1));
        return DataFileChange::kSave;
    }

    TempFolder temp_;
    std::string password_;
    const std::string path_ = temp_ / "counter.dat";
};

using TaskHistory = LockedDataFile;

}  // namespace

// A file that is there but cannot be read (damaged, empty, or sealed with another password)
// is never handed to the work nor written over, by a change or by a writer that would start
// the file; only a missing file may be started.
TEST_F(LockedDataFile, UnreadableFilesAreNeverWrittenOver) {
    CDataDocument other;
    StartCountedDocument(other, kRoot);
    ASSERT_EQ(other.SaveFile(temp_ / "other-password", password_ + "-other"), 0);
    const std::string sealedElsewhere = ReadBytes(temp_ / "other-password");
    CDataDocument wrongRoot;
    StartCountedDocument(wrongRoot, "Other");
    ASSERT_EQ(wrongRoot.SaveFile(temp_ / "wrong-root", password_), 0);
    const std::string otherRoot = ReadBytes(temp_ / "wrong-root");

    for (const std::string& bytes :
         {std::string("damaged"), std::string(), sealedElsewhere, otherRoot}) {
        WriteBytes(path_, bytes);
        bool called = false;
        const auto change = [&](CDataDocument&) {
            called = true;
            return DataFileChange::kSave;
        };
        EXPECT_EQ(ChangeDataFile(path_, kRoot, change), -1);
        EXPECT_EQ(ReadDataFile(path_, kRoot, [&](CDataDocument&) { return called = true, 0; }), -1);
        {
            CLockedDataFile file(path_);
            EXPECT_EQ(file.Load(kRoot), DataFileLoad::kUnreadable);
            EXPECT_FALSE(file.LoadOrStartCounted(kRoot));
        }
        EXPECT_FALSE(called);
        EXPECT_EQ(ReadBytes(path_), bytes);
    }

    // Missing: a change makes nothing, a starting writer begins at Total 0.
    std::filesystem::remove(path_);
    EXPECT_EQ(ChangeDataFile(path_, kRoot, [&](CDataDocument& doc) { return AddOne(doc); }), -1);
    EXPECT_FALSE(std::filesystem::exists(path_));
    {
        CLockedDataFile file(path_);
        ASSERT_TRUE(file.LoadOrStartCounted(kRoot));
        AddOne(file.Doc());
        EXPECT_EQ(file.Save(), 0);
    }
    EXPECT_EQ(Total(path_), 1);
}

TEST_F(LockedDataFile, WorkDecidesWhatIsSaved) {
    ASSERT_EQ(WriteDataFile(path_,
                            [](CDataDocument& doc) {
                                StartCountedDocument(doc, kRoot);
                                return DataFileChange::kSave;
                            }),
              0);
    const std::string saved = ReadBytes(path_);
    const auto touchThen = [](DataFileChange result) {
        return [result](CDataDocument& doc) {
            doc.GoPath("Count");
            doc.UpdateChildContent("Total", "7");
            return result;
        };
    };
    EXPECT_EQ(ChangeDataFile(path_, kRoot, touchThen(DataFileChange::kFailed)), -1);
    EXPECT_EQ(ChangeDataFile(path_, kRoot, touchThen(DataFileChange::kUnchanged)), 0);
    EXPECT_EQ(WriteDataFile(path_, touchThen(DataFileChange::kFailed)), -1);
    EXPECT_EQ(ReadBytes(path_), saved);

    // A folder that cannot be made ends the write with its error before anything is built.
    const std::string blocked = temp_ / "file-not-folder";
    WriteBytes(blocked, "");
    bool built = false;
    EXPECT_EQ(WriteDataFile(blocked + "/sub/x.dat", blocked + "/sub/",
                            [&](CDataDocument&) { return built = true, DataFileChange::kSave; }),
              ENOTDIR);
    EXPECT_FALSE(built);
}

// Writers on several threads each load, change and save under the file's lock: no change
// falls between another writer's load and save.
TEST_F(LockedDataFile, ConcurrentWritersLoseNothing) {
    CBackupHistoryRecord record;
    record.Date = 5;
    const std::string historyFolder = temp_ / "History/1/";
    const std::string historyPath = historyFolder + "history.index";
    const std::string indexPath = temp_ / "logs.index";
    ASSERT_EQ(WriteDataFile(path_,
                            [](CDataDocument& doc) {
                                StartCountedDocument(doc, kRoot);
                                return DataFileChange::kSave;
                            }),
              0);

    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::vector<int>> indexTotals(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                ChangeDataFile(path_, kRoot, [&](CDataDocument& doc) { return AddOne(doc); });
                AppendHistory(record, historyFolder, historyPath);
                indexTotals[t].push_back(AppendLogIndex("a.log", "5", indexPath));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(Total(path_), kThreads * kEach);
    std::vector<CBackupHistoryRecord> history;
    ASSERT_EQ(LoadHistory(historyPath, history), 0);
    EXPECT_EQ(history.size(), static_cast<size_t>(kThreads * kEach));
    // Each append saw its own Total: 1 to N, each once.
    std::set<int> seen;
    for (const auto& totals : indexTotals)
        seen.insert(totals.begin(), totals.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(ReadCountTotal(indexPath, "Index"), kThreads * kEach);
}

// Opening a task's history on its worker gives the task a history file in memory only; the
// task list file changes when the run asks for it.
TEST_F(TaskHistory, OpeningItWritesNoTaskListFile) {
    CTaskRecord task;
    task.ID = 4;
    task.Name = "nightly";
    const auto item = g_TaskItemList.AddTaskItem(CTaskListItem(task));
    const std::string listPath = temp_ / kTaskListFileName;
    ASSERT_EQ(SaveTaskList(listPath, temp_.Path()), 0);
    const std::string before = ReadBytes(listPath);

    std::string path;
    std::string folder;
    bool assigned = false;
    ASSERT_EQ(OpenTaskHistory(task, *item, path, folder, assigned), 0);
    EXPECT_TRUE(assigned);
    EXPECT_FALSE(task.HistoryFilePath.empty());
    EXPECT_EQ(item->GetTask().HistoryFilePath, task.HistoryFilePath);
    EXPECT_EQ(path, temp_.Path() + kHistoryFolderName + task.HistoryFilePath);
    EXPECT_EQ(folder + kHistoryIndexFileName, path);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReadBytes(listPath), before);

    ASSERT_EQ(SaveTaskHistoryPath(task), 0);
    std::vector<CTaskRecord> stored;
    ASSERT_EQ(LoadTaskList(listPath, stored), 0);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].HistoryFilePath, task.HistoryFilePath);

    // A task that has its history file keeps it, and nothing is to be saved.
    const std::string kept = task.HistoryFilePath;
    ASSERT_EQ(OpenTaskHistory(task, *item, path, folder, assigned), 0);
    EXPECT_FALSE(assigned);
    EXPECT_EQ(task.HistoryFilePath, kept);
}
