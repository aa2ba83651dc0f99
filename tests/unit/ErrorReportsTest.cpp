#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/RunLogFiles.h"
#include "model/TaskItemList.h"
#include "model/TimeHelpers.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

CLogRecord Report(const std::string& text, int64_t date, int32_t task = 1) {
    CLogRecord r;
    r.LogID = 3;
    r.CurrentTaskID = task;
    r.LogType = kLogError;
    r.LogInformation = text;
    r.Date = date;
    return r;
}

std::vector<std::string> Texts(const std::vector<CLogRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(r.LogInformation);
    return texts;
}

class DataFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_ErrorReports.Assign({});
        g_TaskItemList.FreeTaskItemList();
        g_SystemOptions.Assign(CSystemOptions());
    }
    void TearDown() override { g_TaskItemList.FreeTaskItemList(); }

    void WriteXml(const std::string& path, const std::string& xml) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(path, password_), 0);
    }

    TempFolder temp_;
    std::string password_;
};

using ErrorReports = DataFilesTest;
using BackupHistory = DataFilesTest;
using DataFileUpdates = DataFilesTest;

}  // namespace

TEST_F(ErrorReports, FileIsOldestFirstAndTheListNewestFirst) {
    const std::string path = temp_ / "Logs/errors.rpt";
    // No file yet: it is made from the whole list in memory, oldest first; the given list is
    // not written separately.
    g_ErrorReports.Assign({Report("r3", 30), Report("r2", 20), Report("r1", 10)});
    ASSERT_EQ(AppendErrors(temp_ / "Logs", path, {Report("ignored", 99)}), 0);
    std::vector<CLogRecord> loaded;
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"r1", "r2", "r3"}));

    // A (newer) and B (older) go in as the fourth (B) and fifth (A) element.
    const int64_t big = (int64_t{1} << 32) + 5;
    ASSERT_EQ(AppendErrors(temp_ / "Logs", path, {Report("A", big), Report("B", 40)}), 0);
    EXPECT_EQ(ReadCountValue("Errors", "Total", path), 5);
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"r1", "r2", "r3", "B", "A"}));
    EXPECT_EQ(loaded[4].Date, big);
    EXPECT_EQ(loaded[4], Report("A", big));

    // Positions are taken against the file as the removals before them left it.
    ASSERT_EQ(RemoveChildrenByIndex(path, {1, 1}, "Errors"), 0);
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"r1", "B", "A"}));
    EXPECT_EQ(ReadCountValue("Errors", "Total", path), 3);

    const std::string before = ReadBytes(path);
    EXPECT_EQ(RemoveChildrenByIndex(path, {0, 5}, "Errors"), -1);
    EXPECT_EQ(RemoveChildrenByIndex(path, {-1}, "Errors"), -1);  // never Count
    EXPECT_EQ(ReadBytes(path), before);

    ASSERT_EQ(RemoveChildAt(path, 7, "Errors"), 0);
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_EQ(ReadCountValue("Errors", "Total", path), 3);
    ASSERT_EQ(RemoveChildAt(path, 0, "Errors"), 0);
    ASSERT_EQ(LoadErrors(loaded, path), 0);
    EXPECT_EQ(Texts(loaded), (std::vector<std::string>{"B", "A"}));
}

TEST_F(ErrorReports, LoadReusesOneRecordAndStopsAtAMissingElement) {
    const std::string path = temp_ / "errors.rpt";
    WriteXml(path,
             "<Errors><Count><Total>3</Total></Count>"
             "<Error><LogID>1</LogID><CurrentTaskID>7</CurrentTaskID><LogInformation>a"
             "</LogInformation><Date>5</Date></Error>"
             "<Error><LogInformation>b</LogInformation></Error></Errors>");
    std::vector<CLogRecord> loaded;
    EXPECT_EQ(LoadErrors(loaded, path), -1);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].CurrentTaskID, 7);  // kept from the element before
    EXPECT_EQ(loaded[1].Date, 5);
    EXPECT_EQ(loaded[1].LogInformation, "b");
    EXPECT_EQ(LoadErrors(loaded, temp_ / "missing.rpt"), -1);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(ErrorReports, FileThatCannotBeWrittenFailsOnce) {
    // The path is a folder: it never loads and never saves.
    const std::string path = temp_ / "folder.rpt";
    ASSERT_EQ(CreateDataFolder(path), 0);
    g_ErrorReports.Assign({Report("x", 1)});
    EXPECT_EQ(AppendErrors(temp_.Path(), path, {Report("y", 2)}), -1);

    const std::string blocked = temp_ / "file";
    testsupport::WriteBytes(blocked, "");
    EXPECT_EQ(AppendErrors(blocked + "/sub", blocked + "/sub/errors.rpt", {}), ENOTDIR);
}

TEST_F(ErrorReports, ExportIsUtf8NewestFirst) {
    CTaskRecord task;
    task.ID = 4;
    task.Name = "Caf\xC3\xA9";
    ASSERT_TRUE(g_TaskItemList.AddTaskItem(CTaskListItem(task)));
    const std::string output = temp_ / "export.txt";
    ASSERT_EQ(ExportErrors(output), 0);
    EXPECT_EQ(ReadBytes(output), "");

    // A report of an earlier build may hold a line end (a statement's): it stays in its line.
    g_ErrorReports.Assign({Report("second \xE2\x82\xAC", 86400, 4),
                           Report("first 'x\n[Thu, 01 Jan, 1970 00:00:00]\t\tforged\r\n'", 0, 9)});
    ASSERT_EQ(ExportErrors(output), 0);
    // The text as records show it, each line ended as this system ends lines.
    const std::string expected =
        "Caf\xC3\xA9\t\t[" + FormatLocalDateTime(86400, 1, 0) + "]\t\tsecond \xE2\x82\xAC\n" +
        "\t\t[" + FormatLocalDateTime(0, 1, 0) +
        "]\t\tfirst 'x\\x0A[Thu, 01 Jan, 1970 00:00:00]\t\tforged\\x0D\\x0A'\n";
    EXPECT_EQ(ReadBytes(output), expected);
    EXPECT_EQ(FormatLocalDateTime(0, 1, 0), "Thu, 01 Jan, 1970 00:00:00");
    EXPECT_EQ(ExportErrors(temp_ / "missing/x.txt"), -1);
}

TEST_F(BackupHistory, AppendReplaceAndRead) {
    std::string relative;
    ASSERT_EQ(GetHistoryIndexPath(1, relative), 0);
    EXPECT_EQ(relative, MakeTaskFolderName(1) + "/history.index");
    ASSERT_EQ(GetHistoryIndexPath(1, relative), 0);
    const std::string folder = temp_ / ("History/" + MakeTaskFolderName(1) + "/");
    const std::string path = temp_ / ("History/" + relative);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CBackupHistoryRecord first;
    first.Date = 100;
    first.BackupPath = "/backups";
    first.FileList = {"a.sql", "b.sql"};
    ASSERT_EQ(AppendHistory(first, folder, path), 0);
    EXPECT_EQ(ReadCountValue("BackupHistory", "Total", path), 1);
    CBackupHistoryRecord second;
    second.ServerDate = (int64_t{1} << 32) + 7;
    second.BackupType = kBackupIncremental;
    second.TimeZone = -3;
    ASSERT_EQ(AppendHistory(second, folder, path), 0);
    CBackupHistoryRecord last;
    ASSERT_EQ(ReadLastHistory(path, last), 0);
    EXPECT_EQ(last, second);

    CBackupHistoryRecord third;
    third.LastBackupName = "third";
    ASSERT_EQ(AppendHistory(third, folder, path), 0);
    CBackupHistoryRecord replaced = third;
    replaced.IsFinish = 0;
    replaced.BackupTimes = 4;
    ASSERT_EQ(ReplaceLastHistory(replaced, folder, path), 0);
    EXPECT_EQ(ReadCountValue("BackupHistory", "Total", path), 3);
    std::vector<CBackupHistoryRecord> all;
    ASSERT_EQ(LoadHistory(path, all), 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(all[2], replaced);

    // On a missing file the replacement is the only element.
    const std::string other = temp_ / "other/history.index";
    ASSERT_EQ(ReplaceLastHistory(first, temp_ / "other", other), 0);
    EXPECT_EQ(ReadCountValue("BackupHistory", "Total", other), 1);
    all.clear();
    ASSERT_EQ(LoadHistory(other, all), 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], first);
}

// A run's journal (its files still pending) reads back as written and is gone once the entry
// is replaced without it; the newest entry of a run that could not put its files in place is
// taken back, and a history without entries is left as it is.
TEST_F(BackupHistory, AJournalReadsBackAndTheNewestEntryIsTakenBack) {
    const std::string folder = temp_ / "History/T/";
    const std::string path = folder + "history.index";
    CBackupHistoryRecord full;
    full.FileList = {"/b/full.sql"};
    ASSERT_EQ(AppendHistory(full, folder, path), 0);
    CBackupHistoryRecord pending = full;
    pending.FileList.push_back("/b/full_inc001.sql");
    pending.PendingFiles = {{"/b/.full_inc001.sql.3-77.partial", "/b/full_inc001.sql"}};
    pending.PendingRemovals = {"/b/old.sql", "/b/old <&>.sql"};
    ASSERT_EQ(ReplaceLastHistory(pending, folder, path), 0);
    CBackupHistoryRecord last;
    ASSERT_EQ(ReadLastHistory(path, last), 0);
    EXPECT_EQ(last, pending);

    CBackupHistoryRecord through = pending;
    through.PendingFiles.clear();
    through.PendingRemovals.clear();
    ASSERT_EQ(ReplaceLastHistory(through, folder, path), 0);
    ASSERT_EQ(ReadLastHistory(path, last), 0);
    EXPECT_EQ(last, through);

    CBackupHistoryRecord second;
    second.FileList = {"/b/second.sql"};
    second.PendingFiles = {{"/b/.second.sql.3-78.partial", "/b/second.sql"}};
    ASSERT_EQ(AppendHistory(second, folder, path), 0);
    ASSERT_EQ(RemoveLastHistory(folder, path), 0);
    std::vector<CBackupHistoryRecord> all;
    ASSERT_EQ(LoadHistory(path, all), 0);
    EXPECT_EQ(all, std::vector<CBackupHistoryRecord>{through});
    EXPECT_EQ(ReadCountValue("BackupHistory", "Total", path), 1);
    ASSERT_EQ(RemoveLastHistory(folder, path), 0);
    ASSERT_EQ(RemoveLastHistory(folder, path), 0);
    EXPECT_EQ(ReadCountValue("BackupHistory", "Total", path), 0);
    all.clear();
    ASSERT_EQ(LoadHistory(path, all), 0);
    EXPECT_TRUE(all.empty());
}

TEST_F(BackupHistory, MissingKeysAndEmptyFiles) {
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    const std::string path = temp_ / "history.index";
    WriteXml(path,
             "<BackupHistory><Count><Total>2</Total></Count>"
             "<BackupHistory><Date>10</Date><LastDate>20</LastDate><FileList><Total>0</Total>"
             "</FileList><BackupTimes>3</BackupTimes></BackupHistory>"
             "<BackupHistory><FileList><Total>3</Total><Item><FileList>x</FileList></Item>"
             "<Item/></FileList></BackupHistory></BackupHistory>");
    std::vector<CBackupHistoryRecord> all;
    ASSERT_EQ(LoadHistory(path, all), 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ServerDate, 10);
    EXPECT_EQ(all[0].ServerLastDate, 20);
    EXPECT_EQ(all[0].TimeZone, 5);
    EXPECT_TRUE(all[0].FileList.empty());
    // The record is reused: what the second element lacks comes from the first, except the
    // server dates, which fall back to this element's own (missing) dates.
    EXPECT_EQ(all[1].Date, 10);
    EXPECT_EQ(all[1].BackupTimes, 3);
    EXPECT_EQ(all[1].ServerDate, 0);
    EXPECT_EQ(all[1].FileList, (std::vector<std::string>{"x"}));

    WriteXml(path, "<BackupHistory><Count><Total>0</Total></Count></BackupHistory>");
    CBackupHistoryRecord record;
    EXPECT_EQ(ReadLastHistory(path, record), -1);
    WriteXml(path, "<BackupHistory><Count/></BackupHistory>");
    EXPECT_EQ(ReadLastHistory(path, record), -1);
    EXPECT_EQ(ReadLastHistory(temp_ / "missing", record), -1);
    EXPECT_EQ(LoadHistory(temp_ / "missing", all), -1);

    // A history file in a folder that cannot be created.
    const std::string blocked = temp_ / "file";
    testsupport::WriteBytes(blocked, "");
    EXPECT_EQ(AppendHistory(record, blocked + "/h", blocked + "/h/history.index"), ENOTDIR);
}

// The writers that add to a data file start a new one only where none is: a file that is
// there but cannot be read (damaged, or written with another password) is left byte for byte
// and the writer fails, so nothing the user had is replaced by a shorter file.
TEST_F(DataFileUpdates, UnreadableFilesAreNeverReplaced) {
    CBackupHistoryRecord record;
    record.Date = 100;
    const std::string folder = temp_.Path();
    const struct {
        const char* name;
        std::function<int(const std::string& path)> write;
    } writers[] = {
        {"errors.rpt",
         [&](const std::string& path) { return AppendErrors(folder, path, {Report("e", 5)}); }},
        {"append.index",
         [&](const std::string& path) { return AppendHistory(record, folder, path); }},
        {"replace.index",
         [&](const std::string& path) { return ReplaceLastHistory(record, folder, path); }},
        {"logs.index",
         [&](const std::string& path) { return AppendLogIndex("a.log", "5", path) < 0 ? -1 : 0; }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string path = folder + w.name;
        for (const std::string& bytes : {std::string("damaged"), std::string()}) {
            testsupport::WriteBytes(path, bytes);
            EXPECT_NE(w.write(path), 0);
            EXPECT_EQ(ReadBytes(path), bytes);
        }
        std::filesystem::remove(path);
        EXPECT_EQ(w.write(path), 0);
        if (std::string(w.name) == "errors.rpt") {
            // No reports in memory (the service, the command-line driver): the given ones.
            std::vector<CLogRecord> loaded;
            ASSERT_EQ(LoadErrors(loaded, path), 0);
            EXPECT_EQ(Texts(loaded), std::vector<std::string>{"e"});
        }
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path, password_, ""), 0);
        EXPECT_EQ(LoadDataFileForUpdate(doc, path, password_, doc.RootTag()),
                  DataFileLoad::kLoaded);
        EXPECT_EQ(LoadDataFileForUpdate(doc, path + ".none", password_, doc.RootTag()),
                  DataFileLoad::kMissing);
    }
}
