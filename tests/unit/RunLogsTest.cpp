/*
 * Checks the run logs of tasks on real files in a temporary data folder: how they are named,
 * listed in an index, filled, loaded, exported and deleted. The fixture brings the process-wide
 * data folder, task list, log index table and system options to a known state before each test,
 * because the functions under test work through these globals. A task is found by its id and leads
 * to its folder, index and current run log, while its log key leads to the table entry that holds
 * records in memory. Many tests therefore check the file, the index and the entry after one call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/TaskItemList.h"
#include "model/TimeHelpers.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

// The key lands in LogID, by which AppendLogEntries finds the table entry, and the task id in
// CurrentTaskID, by which it picks the records of its batch. The date is wider than the 32 bits
// that a run log keeps.
CLogRecord Record(int32_t key, int32_t task, const std::string& text, int64_t date = 1000,
                  int32_t type = kLogGeneral) {
    CLogRecord r;
    r.LogID = key;
    r.CurrentTaskID = task;
    r.LogType = type;
    r.LogInformation = text;
    r.Date = date;
    return r;
}

class RunLogs : public ::testing::Test {
  protected:
    // Run log names and exported lines hold local times, so the zone is pinned to UTC, and tzset
    // makes the C library take up the changed variable.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        // Some tests set a retention limit and TearDown does not undo it. Without this line the
        // limit would carry over and delete run logs in later tests of the same process.
        g_SystemOptions.Assign(CSystemOptions());
    }
    void TearDown() override {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
    }

    // A task in the task list with a fresh log folder and table entry; returns its log key.
    int32_t AddTask(int id) {
        CTaskRecord task;
        task.ID = id;
        EXPECT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(task)));
        // The task must already be in the list, since this call finds it by id. It also gives the
        // task a new log key, so the key is read only afterwards.
        EXPECT_EQ(ResetTaskLogFolder(id), 0);
        return g_TaskItemList.FindTaskItem(id)->LogKey;
    }

    // Returns the record by value, so a result kept from before a run log was made or a folder
    // reset still holds the old names; the tests call it again instead. The id must be in the
    // list.
    CTaskRecord Task(int id) { return g_TaskItemList.FindTaskItem(id)->GetTask(); }

    // Tail paths, as the index and LogFileName hold them, are relative to the Logs folder. Path()
    // has to end in a slash for this to work.
    std::string Logs(const std::string& relative) { return temp_.Path() + "Logs/" + relative; }

    // Saves the XML under the data file password, so the readers under test open it like any run
    // log. The ASSERT macros need a void function, and a failure leaves only this helper, not the
    // calling test.
    void WriteXml(const std::string& path, const std::string& xml) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(path, password_), 0);
    }

    // Lists tails in index order, oldest first, because new items are added at the end. A count of
    // zero or below gives an empty list.
    std::vector<std::string> IndexTails(int id) {
        std::vector<std::string> tails;
        const int n = CountLogFileItems(id);
        for (int p = 0; p < n; ++p) {
            CLogFileItem item;
            EXPECT_EQ(ReadLogFileItem(id, item, p), 0);
            tails.push_back(item.Tail_Path);
        }
        return tails;
    }

    TempFolder temp_;
    std::string password_;
};

}  // namespace

// Numbers in a run log name have no leading zeros: month 03 becomes 3, and 09:07:03 becomes 9-7-3
// after the task id and the date.
TEST_F(RunLogs, NamesAndIndex) {
    // 5 March 2024, 09:07:03 UTC.
    EXPECT_EQ(MakeRunLogName(12, 1709629623), "12-2024-3-5 9-7-3.log");

    const std::string index = temp_ / "logs.index";
    ASSERT_EQ(CreateLogIndex(index), 0);
    EXPECT_EQ(ReadCountTotal(index, "Index"), 0);
    const std::string fresh = temp_ / "new.index";
    // Appending makes the index when there is none, and the result is the new number of items, not
    // a zero for success.
    EXPECT_EQ(AppendLogIndex("a/1.log", "5", fresh), 1);
    EXPECT_EQ(AppendLogIndex("a/2.log", "6", fresh), 2);
    EXPECT_EQ(ReadCountTotal(fresh, "Index"), 2);
    // A missing index counts as zero items, so this result alone does not tell whether the file
    // exists.
    EXPECT_EQ(ReadCountTotal(temp_ / "missing", "Index"), 0);
}

TEST_F(RunLogs, AppendReadAndExport) {
    const int32_t key12 = AddTask(12);
    AddTask(13);
    ASSERT_EQ(CreateRunLog(key12, 12), 0);
    const std::string tail = Task(12).LogFileName;
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(IndexTails(12), (std::vector<std::string>{tail}));

    // This is 4294967301, whose low 32 bits are 5, the date that comes back from the file. The
    // date -1 further down survives the same cut because its low 32 bits read as -1 again.
    const int64_t big = (int64_t{1} << 32) + 5;
    ASSERT_EQ(AppendLogEntries({Record(key12, 12, "a", 1), Record(key12, 12, "b"),
                                Record(key12, 12, "c"), Record(key12, 12, "d")},
                               12),
              0);
    // All five records carry the key of task 12, but x and y belong to task 13 and are left out.
    // The file and the entry thus hold 4 + 3 = 7 records, with e, f and g at positions 4 to 6.
    ASSERT_EQ(AppendLogEntries(
                  {Record(key12, 12, "e", big, kLogError), Record(key12, 13, "x"),
                   Record(key12, 12, "f", -1), Record(key12, 13, "y"), Record(key12, 12, "g")},
                  12),
              0);
    EXPECT_EQ(CountRunLogEntries(tail), 7);
    CLogIndexEntry entry;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(key12, entry));
    ASSERT_EQ(entry.Records.size(), 7u);
    EXPECT_EQ(entry.Records[6].LogInformation, "g");

    std::vector<CLogRecord> loaded;
    ASSERT_EQ(LoadRunLog(loaded, tail), 0);
    ASSERT_EQ(loaded.size(), 7u);
    EXPECT_EQ(loaded[4].LogInformation, "e");
    EXPECT_EQ(loaded[4].Date, 5);  // 32 bits kept
    EXPECT_EQ(loaded[4].LogType, kLogError);
    EXPECT_EQ(loaded[5].Date, -1);
    EXPECT_EQ(loaded[0].CurrentTaskID, 0);  // not stored

    // Export: two lines in UTF-8, as records show them (a line end that a run log of an
    // earlier build holds stays in its line), each ended with a line feed.
    const std::string two = "12/two.log";
    ::mkdir(Logs("12").c_str(), 0700);
    // No index item names this file: loading and export need only the tail path.
    WriteXml(Logs(two),
             "<Log_File><Count><Total>3</Total></Count>"
             "<Log0><Time>0</Time><Type>1</Type><Info>failed \xC3\xA9 'a\nb'</Info></Log0>"
             "<Log1><Time>86400</Time><Type>0</Type><Info>ok</Info></Log1></Log_File>");
    const std::string output = temp_ / "export.txt";
    ASSERT_EQ(ExportRunLog(two, output), 0);
    // Type 1 prints as Error Info and type 0 as General Info. The line feed inside the first text
    // becomes the four characters \x0A, so one record stays one line, while the UTF-8 letter
    // passes unchanged.
    const std::string expected = "[" + FormatLocalDateTime(0, 1, 0) +
                                 "]\t\tError Info\t\tfailed \xC3\xA9 'a\\x0Ab'\n[" +
                                 FormatLocalDateTime(86400, 1, 0) + "]\t\tGeneral Info\t\tok\n";
    EXPECT_EQ(ReadBytes(output), expected);
    EXPECT_EQ(ExportRunLog("12/missing.log", temp_ / "none.txt"), -1);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "none.txt"));

    // A run log whose Log1 is missing reads up to it.
    WriteXml(Logs(two),
             "<Log_File><Count><Total>3</Total></Count><Log0><Info>a</Info></Log0>"
             "<Log2><Info>c</Info></Log2></Log_File>");
    // The result is -1, yet the record before the gap is handed over. The vector held seven
    // records from the earlier load, so a size of 1 also shows that loading replaces its content.
    EXPECT_EQ(LoadRunLog(loaded, two), -1);
    EXPECT_EQ(loaded.size(), 1u);

    // A service log element carries the task id too.
    CDataDocument doc;
    ASSERT_EQ(doc.LoadBytes("<Log><Time>-5</Time><Type>x</Type><CurrentTaskID>9</CurrentTaskID>"
                            "</Log>",
                            "", ""),
              0);
    // The record starts with old values to show which ones are overwritten: the missing Info
    // empties the text and the unreadable Type gives 0, while LogID is not part of the element and
    // keeps its 1.
    CLogRecord r = Record(1, 2, "old");
    ReadLogEntry(doc, r, true);
    EXPECT_EQ(r.Date, -5);
    EXPECT_EQ(r.LogType, 0);
    EXPECT_EQ(r.LogInformation, "");
    EXPECT_EQ(r.CurrentTaskID, 9);
    EXPECT_EQ(r.LogID, 1);

    // An empty batch is refused, and so is a key without a table entry, even though task 12 exists
    // and has a run log.
    EXPECT_EQ(AppendLogEntries({}, 12), -1);
    EXPECT_EQ(AppendLogEntries({Record(999, 12, "no entry")}, 12), -1);
}

TEST_F(RunLogs, MissingRunLogStartsANewOne) {
    const int32_t key = AddTask(3);
    // No run log was created beforehand, so the append makes the first one itself and sets the
    // task's LogFileName.
    ASSERT_EQ(AppendLogEntries({Record(key, 3, "first")}, 3), 0);
    const std::string tail = Task(3).LogFileName;
    ASSERT_FALSE(tail.empty());
    ASSERT_EQ(std::remove(Logs(tail).c_str()), 0);
    ASSERT_EQ(AppendLogEntries({Record(key, 3, "second")}, 3), 0);
    // The item of the deleted file stays in the index, and the new run log adds a second one.
    EXPECT_EQ(IndexTails(3).size(), 2u);
    std::vector<CLogRecord> loaded;
    ASSERT_EQ(LoadRunLog(loaded, Task(3).LogFileName), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].LogInformation, "second");
}

// A run log that cannot be made (here its index cannot be read, so nobody could find it) is
// not made, and the run log before it is no longer current: the next run's records never land
// in the last run's log, and they start a run log of their own once one can be made.
TEST_F(RunLogs, ARunLogThatCannotBeMadeLeavesTheLastOneAlone) {
    const int32_t key = AddTask(4);
    ASSERT_EQ(CreateRunLog(key, 4), 0);
    ASSERT_EQ(AppendLogEntries({Record(key, 4, "run 1")}, 4), 0);
    // Kept now because the failed creation below takes this name away from the task.
    const std::string first = Task(4).LogFileName;
    const std::string index = Logs(Task(4).LogPath + "logs.index");
    const std::string indexBytes = ReadBytes(index);
    testsupport::WriteBytes(index, "damaged");

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another run log name
    EXPECT_EQ(CreateRunLog(key, 4), -1);
    // With no current run log, the append tries to make one and fails on the same damaged index.
    // The record is refused rather than written to the first run log.
    EXPECT_EQ(AppendLogEntries({Record(key, 4, "run 2")}, 4), -1);
    std::vector<CLogRecord> loaded;
    ASSERT_EQ(LoadRunLog(loaded, first), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].LogInformation, "run 1");
    size_t logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Logs(Task(4).LogPath)))
        logs += entry.path().extension() == ".log" ? 1 : 0;
    EXPECT_EQ(logs, 1u) << "no run log the index does not list";

    testsupport::WriteBytes(index, indexBytes);
    // The append makes the run log without another CreateRunLog. Two index items afterwards, run 1
    // and this one, show that the failed attempts added none.
    ASSERT_EQ(AppendLogEntries({Record(key, 4, "run 2 again")}, 4), 0);
    EXPECT_EQ(IndexTails(4).size(), 2u);
    ASSERT_EQ(LoadRunLog(loaded, Task(4).LogFileName), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].LogInformation, "run 2 again");
}

TEST_F(RunLogs, IndexItemsByPosition) {
    AddTask(5);
    const std::string index = Logs(Task(5).LogPath + "logs.index");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(AppendLogIndex("t" + std::to_string(i), std::to_string(i), index), i + 1);
    }
    CLogFileItem item;
    EXPECT_EQ(ReadLogFileItem(5, item, 5), -1);
    EXPECT_EQ(ReadLogFileItem(5, item, -1), -1);
    ASSERT_EQ(ReadLogFileItem(5, item, 0), 0);
    // The item holds the run time first and the tail path second, the reverse of the argument
    // order of AppendLogIndex.
    EXPECT_EQ(item, (CLogFileItem{"0", "t0"}));
    EXPECT_EQ(ReadLogFileItem(99, item, 0), -1);  // not a task

    // Positions mean the index as it was before the call, and they run from the highest down, so
    // removing t3 does not move t1 or t0. Removed one by one as 0, 1, 3, they would take t0, then
    // t2, then nothing.
    ASSERT_EQ(RemoveLogFileItems(5, {3, 1, 0}), 0);
    EXPECT_EQ(IndexTails(5), (std::vector<std::string>{"t2", "t4"}));
    EXPECT_EQ(CountLogFileItems(5), 2);
    ASSERT_EQ(RemoveLogFileItemAt(5, 7), 0);  // nothing there: nothing removed
    EXPECT_EQ(CountLogFileItems(5), 2);
    CLogIndexEntry entry;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(g_TaskItemList.FindTaskItem(5)->LogKey, entry));
    // The functions that take an entry work on the same index file as those that take a task id,
    // so t2, removed through the entry, is gone from IndexTails too.
    EXPECT_EQ(CountLogFiles(entry), 2);
    ASSERT_EQ(ReadFirstLogFile(entry, item), 0);
    EXPECT_EQ(item.Tail_Path, "t2");
    ASSERT_EQ(RemoveFirstLogFile(entry), 0);
    EXPECT_EQ(IndexTails(5), (std::vector<std::string>{"t4"}));
}

TEST_F(RunLogs, KeysAndStartUpEntries) {
    CTaskRecord a;
    a.ID = 1;
    CTaskRecord b;
    b.ID = 2;
    ASSERT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(a)));
    ASSERT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(b)));
    // Task 1 has a log folder with one run log; task 2 names a run log that is gone and has
    // no index yet.
    ASSERT_EQ(ResetTaskLogFolder(1), 0);
    const int32_t oldKey = g_TaskItemList.FindTaskItem(1)->LogKey;
    ASSERT_EQ(AppendLogEntries({Record(oldKey, 1, "kept")}, 1), 0);
    g_TaskItemList.FindTaskItem(2)->WithTask([](CTaskRecord& t) {
        t.LogPath = MakeTaskFolderName(2) + "/";
        t.LogFileName = t.LogPath + "gone.log";
    });
    // Imitates a restart: the task list stays, but the entries are gone and keys count from 0
    // again, so oldKey must not be used from here on.
    g_LogIndexTable.Reset();

    // Start-up: keys 0 and 1 in task order, then 2 for a task made afterwards.
    EXPECT_EQ(AddStartupLogIndexEntry(1), 0);
    EXPECT_EQ(AddStartupLogIndexEntry(2), -1);  // its new index has no item
    EXPECT_EQ(g_TaskItemList.FindTaskItem(1)->LogKey, 0);
    EXPECT_EQ(g_TaskItemList.FindTaskItem(2)->LogKey, 1);
    CLogIndexEntry first;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(0, first));
    ASSERT_EQ(first.Records.size(), 1u);
    EXPECT_EQ(first.Records[0].LogInformation, "kept");
    EXPECT_NE(first.OldestRunTime, 0);
    EXPECT_EQ(first.RunLogName, Task(1).LogFileName);
    // Despite the -1, task 2 gets its key and an entry, only with no run time and no run log name.
    // The name of the vanished file is cleared from the task as well.
    CLogIndexEntry second;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(1, second));
    EXPECT_EQ(second.OldestRunTime, 0);
    EXPECT_EQ(second.RunLogName, "");
    EXPECT_EQ(Task(2).LogFileName, "");
    EXPECT_EQ(ReadCountTotal(Logs(Task(2).LogPath + "logs.index"), "Index"), 0);

    CTaskRecord c;
    c.ID = 3;
    ASSERT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(c)));
    ASSERT_EQ(ResetTaskLogFolder(3), 0);
    EXPECT_EQ(g_TaskItemList.FindTaskItem(3)->LogKey, 2);
    EXPECT_EQ(FindLogIndexByKey(2), 2);
    EXPECT_EQ(FindLogIndexByKey(77), -1);

    // Reloading the newest run log of task 1.
    ASSERT_TRUE(g_LogIndexTable.WithEntry(0, [](CLogIndexEntry& e) { e.Records.clear(); }));
    // Here 1 means success, unlike the 0 of AddStartupLogIndexEntry; 0 is the answer for id 42,
    // which is not in the list.
    EXPECT_EQ(ReloadLatestRunLog(1), 1);
    ASSERT_TRUE(g_LogIndexTable.GetByKey(0, first));
    EXPECT_EQ(first.Records.size(), 1u);
    EXPECT_EQ(ReloadLatestRunLog(2), 1);  // no item: nothing to show
    ASSERT_TRUE(g_LogIndexTable.GetByKey(1, second));
    EXPECT_TRUE(second.Records.empty());
    EXPECT_EQ(ReloadLatestRunLog(42), 0);
}

TEST_F(RunLogs, ResetDeletesOldRunLogs) {
    const int32_t key = AddTask(8);
    ASSERT_EQ(AppendLogEntries({Record(key, 8, "x")}, 8), 0);
    // The path is built before the reset, which clears LogFileName.
    const std::string oldLog = Logs(Task(8).LogFileName);
    ASSERT_TRUE(std::filesystem::exists(oldLog));
    g_TaskItemList.FindTaskItem(8)->WithTask([](CTaskRecord& t) { t.HistoryFilePath = "h"; });

    ASSERT_EQ(ResetTaskLogFolder(8), 0);
    EXPECT_FALSE(std::filesystem::exists(oldLog));
    EXPECT_EQ(CountLogFileItems(8), 0);
    EXPECT_EQ(Task(8).LogFileName, "");
    EXPECT_EQ(Task(8).HistoryFilePath, "");
    // Whoever holds a log key has to read it again after a reset, since the task no longer goes by
    // the old one.
    EXPECT_NE(g_TaskItemList.FindTaskItem(8)->LogKey, key);
}

TEST_F(RunLogs, RetentionKeepsTheNewest) {
    const int32_t key = AddTask(6);
    std::vector<std::string> made;
    for (int run = 0; run < 4; ++run) {
        EXPECT_EQ(StartRunLog(key, 6), 1);  // keep all
        made.push_back(Task(6).LogFileName);
    }
    EXPECT_EQ(CountLogFileItems(6), 4);

    // Keeping 3, the fifth run log deletes the two oldest files and items.
    CSystemOptions options;
    options.DeleteLogMethod = kKeepLogsByCount;
    options.DeleteLogNumberByTimes = 3;
    // Set only after four runs, so the limit first takes effect at the fifth start, when 5 - 3 = 2
    // run logs have to go.
    g_SystemOptions.Assign(options);
    EXPECT_EQ(StartRunLog(key, 6), 1);
    made.push_back(Task(6).LogFileName);
    // Runs started within one second get names of their own.
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), 5u);
    EXPECT_EQ(IndexTails(6), (std::vector<std::string>{made[2], made[3], made[4]}));
    EXPECT_FALSE(std::filesystem::exists(Logs(made[0])));
    EXPECT_FALSE(std::filesystem::exists(Logs(made[1])));
    EXPECT_TRUE(std::filesystem::exists(Logs(made[2])));
    EXPECT_TRUE(std::filesystem::exists(Logs(made[4])));
}

TEST_F(RunLogs, PathsOutsideTheLogsFolderAreNeverUsed) {
    const int32_t key = AddTask(7);
    // An index that names a file outside the data folder, and a task whose folder climbs out.
    const std::string outside = temp_ / "outside.txt";
    testsupport::WriteBytes(outside, "keep me");
    const std::string index = Logs(Task(7).LogPath + "logs.index");
    ASSERT_EQ(AppendLogIndex("../outside.txt", "1", index), 1);
    // Both items lead to the same outside file: one step up from Logs, or two steps up from the
    // task's own folder inside Logs.
    ASSERT_EQ(AppendLogIndex(Task(7).LogPath + "../../outside.txt", "2", index), 2);
    CSystemOptions options;
    options.DeleteLogMethod = kKeepLogsByCount;
    options.DeleteLogNumberByTimes = 1;
    g_SystemOptions.Assign(options);
    // The new run log makes three items against a limit of 1, so retention reaches both outside
    // paths. It must drop the items without deleting the file they name.
    EXPECT_EQ(StartRunLog(key, 7), 1);
    EXPECT_EQ(ReadBytes(outside), "keep me");
    EXPECT_EQ(CountLogFileItems(7), 1);  // the items are dropped all the same

    EXPECT_EQ(DeleteRunLogFile("../outside.txt"), -1);
    EXPECT_EQ(DeleteRunLogFile("a/..\\..\\..\\outside.txt"), -1);
    EXPECT_EQ(ReadBytes(outside), "keep me");
    std::vector<CLogRecord> loaded;
    EXPECT_EQ(LoadRunLog(loaded, "../outside.txt"), -1);

    // Two steps up from Logs is the folder above the temporary one. The last check of this test
    // looks there for an index made by mistake.
    g_TaskItemList.FindTaskItem(7)->WithTask([](CTaskRecord& t) { t.LogPath = "../../"; });
    EXPECT_EQ(CreateRunLog(key, 7), -1);
    EXPECT_EQ(CountLogFileItems(7), 0);
    CLogFileItem item;
    EXPECT_EQ(ReadLogFileItem(7, item, 0), -1);
    CTaskRecord task = Task(7);
    CLogIndexEntry entry;
    EXPECT_EQ(InitLogIndexEntry(entry, item, task), -1);
    EXPECT_FALSE(std::filesystem::exists(temp_.Path() + "../logs.index"));
}

TEST_F(RunLogs, LogWriterAndInterfaceAtOnce) {
    const int32_t key = AddTask(9);
    // Made before the threads start, so that both work on one run log from their first step.
    ASSERT_EQ(CreateRunLog(key, 9), 0);
    constexpr int kBatches = 40;
    // The results of the appends are not looked at here; a lost batch would show in the final
    // count, which must be 40 * 2 = 80.
    std::thread writer([&] {
        for (int i = 0; i < kBatches; ++i) {
            AppendLogEntries({Record(key, 9, "a" + std::to_string(i)), Record(key, 9, "b")}, 9);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < kBatches; ++i) {
            ReloadLatestRunLog(9);
            (void)g_LogIndexTable.Snapshot();
            (void)CountLogFileItems(9);
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(CountRunLogEntries(Task(9).LogFileName), 2 * kBatches);
    // Reloading once both threads have ended makes the entry match the file, however their steps
    // were interleaved.
    ASSERT_EQ(ReloadLatestRunLog(9), 1);
    CLogIndexEntry entry;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(key, entry));
    EXPECT_EQ(entry.Records.size(), 2u * kBatches);
}

// A process without the task-log pane keeps a run's records in its run log alone: they are
// written as before, but neither the writers nor the start-up and reload readers put them into
// the task's entry. With the pane the entry holds them.
TEST_F(RunLogs, RunRecordsStayInTheEntryOnlyWhereAPaneReadsThem) {
    // Reset leaves the KeepRunRecords setting alone, as the start-up check at the end of the loop
    // needs. Ending on true therefore leaves entries filling up for other tests in this process,
    // some of which count the records in them.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_LogIndexTable.KeepRunRecords(kept);
        const int32_t key = AddTask(12);
        ASSERT_EQ(CreateRunLog(key, 12), 0);
        const std::string tail = Task(12).LogFileName;
        ASSERT_EQ(AppendLogEntries({Record(key, 12, "a"), Record(key, 12, "b")}, 12), 0);
        // This writer gets a tail path and no task id, yet its record must reach the task's entry
        // too when records are kept.
        ASSERT_EQ(AppendRunLogRecords({Record(key, 12, "c")}, tail), 0);
        EXPECT_EQ(CountRunLogEntries(tail), 3);
        // Takes the key as a parameter because the table reset below gives the task's entry
        // another key than the one read above.
        const auto entryTexts = [&](int32_t k) {
            CLogIndexEntry entry;
            EXPECT_TRUE(g_LogIndexTable.GetByKey(k, entry));
            std::vector<std::string> texts;
            for (const CLogRecord& r : entry.Records)
                texts.push_back(r.LogInformation);
            return texts;
        };
        const std::vector<std::string> shown =
            kept ? std::vector<std::string>{"a", "b", "c"} : std::vector<std::string>{};
        EXPECT_EQ(entryTexts(key), shown);
        // The result is 1 in both modes, so it does not tell whether the entry now holds records.
        EXPECT_EQ(ReloadLatestRunLog(12), 1);
        EXPECT_EQ(entryTexts(key), shown);
        // The next start of the process reads the newest run log into a new entry.
        g_LogIndexTable.Reset();
        ASSERT_EQ(AddStartupLogIndexEntry(12), 0);
        EXPECT_EQ(entryTexts(g_TaskItemList.FindTaskItem(12)->LogKey), shown);
    }
}
