// The "Back up to SQL files" driver against the test server, with stand-in engine operations
// that write known statements, so the chain rules, names, headers, history and clean-up are
// checked on their own.
#include "tasks/drivers/BackupToFilesDriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/EngineCallbacks.h"
#include "engine/EngineEventCode.h"
#include "engine/EngineResults.h"
#include "engine/dump/BackupFileHeader.h"
#include "support/FileSizeLimit.h"
#include "support/LogQueues.h"
#include "support/TestServer.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DrainLogQueues;
using testsupport::FileSizeLimit;
using testsupport::TakeLogTexts;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Line(const fs::path& path, int n) {
    std::istringstream in(ReadAll(path));
    std::string line;
    for (int i = 0; i <= n; ++i)
        std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

class BackupToFilesDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("brisklyn-driver-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        DrainLogQueues();
        fs::create_directories(root / "data" / "History");
        g_DataFolder.Set((root / "data").string());
        out = root / "out";

        task.ID = 7;
        task.Name = "Nightly";
        task.Type = kTaskBackupToFiles;
        task.SourceServer = testserver::Connection();
        task.BackupFilesOptions.DataToNewPath = out.string();
        task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";

        engine.BackupFull = [this](CMySQLSession&, int64_t* timeCode, bool perDatabase,
                                   CMySQLCallBackBase* sink, const CBackupObjectsBlock&,
                                   CBinlogPosition* position) {
            ++fullRuns;
            if (timeCode != nullptr)
                *timeCode = 1700000000;
            if (position != nullptr) {
                *position = fullPosition;
                sink->OnLogPosition(fullPosition);
            }
            for (const char* db : {"alpha", "beta"}) {
                if (perDatabase)
                    sink->OnMessage(kEventNextBackupFile, db);
                sink->OnMessage(kEventDatabaseBegin, db);
                if (sink->OnSqlText(std::string("CREATE DATABASE ") + db + ";\r\n") == 0)
                    return 2;
                if (perDatabase)
                    sink->OnMessage(kEventCloseBackupFile, "");
            }
            return failEngine ? 1 : 0;
        };
        engine.BackupFromBinlog = [this](CMySQLSession&, int64_t start, int64_t end, int32_t,
                                         CMySQLCallBackBase* sink, const CBackupObjectsBlock&,
                                         CBinlogRange& range) {
            ranges.emplace_back(start, end);
            resumes.push_back(range.Resume);
            sink->OnSqlText("INSERT INTO alpha.t VALUES (" + std::to_string(ranges.size()) +
                            ");\r\n");
            const std::string row =
                "INSERT INTO alpha.t VALUES ('" + std::string(10000, 'r') + "');\r\n";
            for (size_t written = 0; written < fragmentBytes; written += row.size()) {
                if (sink->OnSqlText(row) == 0)
                    return kEngineStopped;
            }
            if (!notHeld.empty()) {
                range.NotHeld = notHeld;
                return kEngineCannotHold;
            }
            range.End = {"log.000009", 100 * ranges.size()};
            sink->OnLogPosition(range.End);
            return failEngine ? 1 : 0;
        };
    }
    void TearDown() override {
        fs::remove_all(root);
        DrainLogQueues();
    }

    int RunOnce() {
        CTaskItemList list;
        CTaskHost host(list);
        CTaskListItem item(task);
        auto shared = std::make_shared<CTaskListItem>(task);
        CTaskWorkerParam run(&host, shared, 1);
        if (stopBeforeRun)
            run.RequestStop();
        errors.clear();
        const int rc = BackupToFilesTask(errors, host, item, run, engine);
        task = item.WithTask([](const CTaskRecord& t) { return t; });
        return rc;
    }

    std::vector<CBackupHistoryRecord> History() {
        std::vector<CBackupHistoryRecord> records;
        LoadHistory(g_DataFolder.Get() + "History/" + task.HistoryFilePath, records);
        return records;
    }

    fs::path root, out;
    CTaskRecord task;
    CBackupFilesEngine engine;
    int fullRuns = 0;
    bool failEngine = false;
    std::string notHeld;  // not empty: the fragment meets an event it cannot hold
    bool stopBeforeRun = false;
    size_t fragmentBytes = 0;  // rows of 10 KB a fragment writes besides its first
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<CBinlogPosition> resumes;
    CBinlogPosition fullPosition{"log.000007", 4};
    std::string errors;
};

TEST_F(BackupToFilesDriverTest, IncrementalChainLinksEveryFragmentToTheRunBefore) {
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.OnlyFirstFullBackupByIncremental = 0;
    task.BackupOptions.FullBackupTimesByIncremental = 2;

    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    ASSERT_FALSE(task.HistoryFilePath.empty());
    std::vector<CBackupHistoryRecord> h = History();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].BackupTimes, 1);
    EXPECT_EQ(h[0].ServerDate, 1700000000);
    ASSERT_EQ(h[0].FileList.size(), 1u);
    const fs::path full = h[0].FileList[0];
    const std::string chainFolder = h[0].BackupPath;
    EXPECT_EQ(full.filename(), "Nightly.sql");
    EXPECT_EQ(Line(full, 8), "-- This is a full backup");

    for (int n = 1; n <= 2; ++n) {
        sleep(1);  // distinct run start times
        ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
        h = History();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].BackupTimes, n + 1);
        EXPECT_EQ(h[0].BackupPath, chainFolder);
        ASSERT_EQ(h[0].FileList.size(), size_t(n + 1));
        const fs::path fragment = h[0].FileList[n];
        const fs::path before = h[0].FileList[n - 1];
        char expected[32];
        std::snprintf(expected, sizeof expected, "Nightly_inc%03d.sql", n);
        EXPECT_EQ(fragment.filename(), expected);
        EXPECT_EQ(fragment.parent_path(), full.parent_path());
        EXPECT_EQ(Line(fragment, 8), "-- This is a incremental backup fragment");
        EXPECT_EQ(Line(fragment, 14), "-- Behind File: " + before.filename().string());
        // The fragment follows the previous run's time code.
        EXPECT_EQ(Line(fragment, 12).substr(21), Line(before, 10).substr(14));
        EXPECT_EQ(h[0].LastBackupName, fragment.filename().string());
    }
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 1700000000);
    EXPECT_EQ(ranges[1].first, ranges[0].second);  // each range starts where the last ended
    // ... and at the log position where the last one stopped reading.
    EXPECT_EQ(resumes, (std::vector<CBinlogPosition>{fullPosition, {"log.000009", 100}}));
    EXPECT_EQ(h[0].ServerDateLogFile, "log.000007");
    EXPECT_EQ(h[0].ServerDateLogPosition, 4u);
    EXPECT_EQ(h[0].ServerLastDateLogFile, "log.000009");
    EXPECT_EQ(h[0].ServerLastDateLogPosition, 200u);

    // The chain is full (1 + 2 runs): the next run starts a new one and closes the old.
    sleep(1);
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    h = History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].IsFinish, 1);
    EXPECT_EQ(h[1].BackupTimes, 1);
    EXPECT_NE(h[1].BackupPath, chainFolder);
    EXPECT_EQ(fullRuns, 2);
}

TEST_F(BackupToFilesDriverTest, DifferentialFragmentsFollowTheFullBackup) {
    task.BackupOptions.BackupType = kBackupDifferential;
    task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord first = History().at(0);
    for (int n = 1; n <= 2; ++n) {
        sleep(1);
        ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
        const CBackupHistoryRecord h = History().at(0);
        EXPECT_EQ(h.LastBackupName, first.LastBackupName);
        const fs::path fragment = h.FileList.back();
        EXPECT_EQ(Line(fragment, 14), "-- Behind File: " + first.LastBackupName);
        EXPECT_EQ(Line(fragment, 12).substr(21), Line(first.FileList[0], 10).substr(14));
    }
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 1700000000);
    EXPECT_EQ(ranges[1].first, 1700000000);  // both from the full backup's start
    EXPECT_EQ(resumes, (std::vector<CBinlogPosition>{fullPosition, fullPosition}));
}

// Every file of a chain carries the chain's mark, and each fragment starts in the binary log
// where the file before it ends. A fragment that meets an event no fragment can hold leaves
// nothing: the same run closes the chain and starts a new one with a full backup, and the next
// run goes on from there.
TEST_F(BackupToFilesDriverTest, AnEventNoFragmentCanHoldStartsANewChainInTheSameRun) {
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    sleep(1);
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord first = History().at(0);
    ASSERT_EQ(first.FileList.size(), 2u);
    const std::string chainLine = Line(first.FileList[0], 17);
    EXPECT_EQ(chainLine, "-- Backup Chain: " + first.ChainId);
    EXPECT_EQ(first.ChainId.size(), 32u);
    EXPECT_EQ(Line(first.FileList[1], 17), chainLine);
    EXPECT_EQ(Line(first.FileList[1], 18), "-- Log Start: " + LogPointText(fullPosition));
    EXPECT_NE(ReadAll(first.FileList[0]).find("-- Log End: " + LogPointText(fullPosition)),
              std::string::npos);

    notHeld = "log.000009 at 120: the server recorded an incident (1)";
    sleep(1);
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    EXPECT_NE(errors.find("]\t\tThe backup chain cannot hold an event of the binary log "
                          "(log.000009 at 120: the server recorded an incident (1)): the run "
                          "starts a new chain with a full backup.\r\n"),
              std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_FALSE(fs::exists(out / "Nightly_inc002.sql"));
    std::vector<CBackupHistoryRecord> h = History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].IsFinish, 1);
    EXPECT_EQ(h[0].FileList, first.FileList);
    EXPECT_EQ(h[1].BackupTimes, 1);
    EXPECT_EQ(h[1].IsFinish, 0);
    EXPECT_NE(h[1].ChainId, first.ChainId);
    ASSERT_EQ(h[1].FileList.size(), 1u);
    EXPECT_EQ(Line(h[1].FileList[0], 8), "-- This is a full backup");
    EXPECT_EQ(fullRuns, 2);

    notHeld.clear();
    sleep(1);
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    h = History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].BackupTimes, 2);
    EXPECT_EQ(Line(h[1].FileList.at(1), 17), "-- Backup Chain: " + h[1].ChainId);
    EXPECT_EQ(resumes.back(), fullPosition);
}

// A chain whose full backup has no log position (an older history, or a server that could
// not tell) goes by the times until a fragment has stopped at a position.
TEST_F(BackupToFilesDriverTest, WithoutALogPositionTheTimesChainTheFragments) {
    task.BackupOptions.BackupType = kBackupIncremental;
    fullPosition = {};
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    EXPECT_EQ(History().at(0).ServerDateLogFile, "");
    for (int n = 1; n <= 2; ++n) {
        sleep(1);
        ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    }
    EXPECT_EQ(resumes, (std::vector<CBinlogPosition>{{}, {"log.000009", 100}}));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first, 1700000000);
}

TEST_F(BackupToFilesDriverTest, FailedOrCancelledRunsRemoveOnlyTheirOwnFiles) {
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupFilesOptions.SplitFileWith = 1;
    task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%_%DATE%_%TIME%";
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord good = History().at(0);
    ASSERT_EQ(good.FileList.size(), 2u);  // one file per database, distinct names
    EXPECT_NE(good.FileList[0], good.FileList[1]);
    EXPECT_EQ(Line(good.FileList[1], 14),
              "-- Behind File: " + fs::path(good.FileList[0]).filename().string());

    failEngine = true;
    sleep(1);
    EXPECT_EQ(RunOnce(), kTaskRunFailed);
    EXPECT_NE(errors.find("Failed to back up!"), std::string::npos);
    EXPECT_EQ(History().at(0), good);  // the chain goes on as it was
    for (const std::string& file : good.FileList)
        EXPECT_TRUE(fs::exists(file)) << file;
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, 2u);

    // A failed new full backup (type changed) leaves the old chain open and its files.
    task.BackupOptions.BackupType = kBackupFull;
    EXPECT_EQ(RunOnce(), kTaskRunFailed);
    EXPECT_EQ(History().size(), 1u);
    EXPECT_EQ(History().at(0).IsFinish, 0);

    failEngine = false;
    stopBeforeRun = true;
    EXPECT_EQ(RunOnce(), kTaskRunCancelled);
    EXPECT_EQ(History().at(0), good);
    for (const std::string& file : good.FileList)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// An output folder the run cannot write in (here a path under a file: it fails for root too,
// as a share not mounted or a folder without rights does for a user) fails the run, whatever
// the output's layout: the record names the file or folder the run could not make, with the
// system's reason.
TEST_F(BackupToFilesDriverTest, AFileThatCannotBeCreatedIsNamedWithTheReason) {
    fs::create_directories(root);
    std::ofstream(root / "blocker") << "a file where a folder should be";
    const std::string blocked = (root / "blocker" / "out").string();
    struct Case {
        const char* what;
        int32_t sameFile;
        int32_t ownFolder;
        int32_t perDatabase;
        const char* failed;  // "file" or "folder": what the record says could not be made
        std::string file;    // the path the record names, up to its end or a "*"
        const char* reason;  // after the path
    };
    // A file is named whole (never its folder for it), and when its folder could not be made
    // that is said; a folder of the run's own that could not be made is named as a folder.
    const char* folderOfFile = "\"! Its folder could not be made: Not a directory.";
    const Case cases[] = {
        {"one file", 0, 0, 0, "file", blocked + "/Nightly.sql", folderOfFile},
        {"the one fixed file", 1, 0, 0, "file", blocked + "/db.sql", folderOfFile},
        {"a folder of its own", 0, 1, 0, "folder", blocked + "/*", "\"! Not a directory."},
        {"a file per database", 0, 0, 1, "file", blocked + "/Nightly_alpha.sql", folderOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        task.BackupFilesOptions.DataToNew = c.sameFile;
        task.BackupFilesOptions.DataToSameFilePath = blocked + "/db.sql";
        task.BackupFilesOptions.DataToNewPath = blocked;
        task.BackupFilesOptions.CreateNewFolderStoringFiles = c.ownFolder;
        task.BackupFilesOptions.SplitFileWith = c.perDatabase;
        task.BackupFilesOptions.SplitFileWithNoNameFormat =
            c.perDatabase != 0 ? "%TASKNAME%_%DATABASE%" : "%TASKNAME%";
        EXPECT_EQ(RunOnce(), kTaskRunFailed);
        const std::string known = c.file.substr(0, c.file.find('*'));
        const size_t at = errors.find("Failed to create " + std::string(c.failed) + ": \"" + known);
        ASSERT_NE(at, std::string::npos) << errors;
        const size_t end = errors.find('\n', at);
        const std::string line = errors.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        if (c.file.find('*') == std::string::npos) {
            EXPECT_NE(line.find("\"" + c.file + "\"!"), std::string::npos) << line;
        }
    }
}

// A fragment whose file cannot take what the run writes (the disk full; here a limit on the
// size of the files the process writes) fails the run, whether the write fails while the rows
// come or only with the last block at the close: the file is named, no file of the run is left
// under any name, and the chain goes on from the run before.
TEST_F(BackupToFilesDriverTest, AFragmentThatCannotBeWrittenFailsAndLeavesNoFile) {
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.BackupNewDatabases = 1;  // the fragment keeps its rows
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord good = History().at(0);
    struct Case {
        const char* what;
        size_t bytes;
    };
    for (const Case& c :
         {Case{"while the rows come", size_t(8) << 20}, Case{"at the close", 100000}}) {
        SCOPED_TRACE(c.what);
        fragmentBytes = c.bytes;
        sleep(1);
        FileSizeLimit limit(65536);
        ASSERT_TRUE(limit.Held());
        const int rc = RunOnce();
        limit.Lift();
        EXPECT_EQ(rc, kTaskRunFailed);
        EXPECT_NE(errors.find("Failed to write file: \"" + out.string()), std::string::npos)
            << errors;
        EXPECT_EQ(History().at(0), good);
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            count += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(count, good.FileList.size());
        for (const std::string& file : good.FileList)
            EXPECT_TRUE(fs::exists(file)) << file;
    }
}

// A full backup whose file name repeats, into the task's one fixed file or as new files whose
// name holds no date or time: each run's file takes the place of the one before once it is
// complete; a failed run leaves the earlier file as it was and nothing beside it.
TEST_F(BackupToFilesDriverTest, ARepeatedNameIsReplacedOnlyByASuccessfulFullBackup) {
    struct Case {
        const char* what;
        int32_t sameFile;
        const char* name;
    };
    for (const Case& c : {Case{"the one fixed file", 1, "db.sql"},
                          Case{"new files of a fixed name", 0, "Nightly.sql"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "data" / "History");
        fs::create_directories(out);
        task.HistoryFilePath.clear();
        task.BackupFilesOptions.DataToNew = c.sameFile;
        task.BackupFilesOptions.DataToSameFilePath = (out / "db.sql").string();
        task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
        const fs::path file = out / c.name;
        ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
        const std::string firstRun = ReadAll(file);
        ASSERT_FALSE(firstRun.empty());

        failEngine = true;
        sleep(1);  // a header of another time
        EXPECT_EQ(RunOnce(), kTaskRunFailed);
        EXPECT_EQ(ReadAll(file), firstRun);
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

        failEngine = false;
        for (int run = 2; run <= 3; ++run) {
            ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
            EXPECT_NE(ReadAll(file), firstRun);
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
        }
        const std::vector<CBackupHistoryRecord> h = History();
        ASSERT_EQ(h.size(), 3u);
        EXPECT_EQ(h[0].IsFinish, 1);
        EXPECT_EQ(h[2].FileList, std::vector<std::string>{file.string()});
    }
}

// An incremental task with fixed names: the second chain's full backup and fragments take the
// names, and the places, of the first chain's.
TEST_F(BackupToFilesDriverTest, ASecondChainTakesTheNamesOfTheFirst) {
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.OnlyFirstFullBackupByIncremental = 0;
    task.BackupOptions.FullBackupTimesByIncremental = 1;
    task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
    for (int run = 1; run <= 4; ++run) {
        if (run > 1)
            sleep(1);  // distinct run start times
        ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << "run " << run << ": " << errors;
    }
    const std::vector<CBackupHistoryRecord> h = History();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].FileList, (std::vector<std::string>{(out / "Nightly.sql").string(),
                                                       (out / "Nightly_inc001.sql").string()}));
    EXPECT_EQ(Line(out / "Nightly_inc001.sql", 12).substr(21),
              Line(out / "Nightly.sql", 10).substr(14));
    EXPECT_EQ(ReadAll(out / "Nightly_inc001.sql").find("VALUES (1)"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST_F(BackupToFilesDriverTest, TwoChainsStartedInTheSameSecondGetTheirOwnFolders) {
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const std::string first = History().at(0).BackupPath;
    task.ID = 8;
    task.HistoryFilePath.clear();
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const std::string second = History().at(0).BackupPath;
    if (fs::path(first).parent_path().filename().string().substr(0, 19) ==
        fs::path(second).parent_path().filename().string().substr(0, 19)) {
        EXPECT_NE(first, second);
    }
    EXPECT_TRUE(fs::exists(fs::path(first) / "Nightly.sql"));
    EXPECT_TRUE(fs::exists(fs::path(second) / "Nightly.sql"));
}

// The task's own SQL runs on the backup's session: the script before the task ahead of the
// engine, the one after it behind; a failing statement is logged and the run goes on.
TEST_F(BackupToFilesDriverTest, ScriptsBeforeAndAfterRunOnTheBackupSession) {
    task.UseSQLCmd = 1;
    task.SQLCmdBegin = "SET @before = 42;\nSELECT no_such_column;\n";
    task.SQLCmdEnd = "SET @after = @before;\n";
    std::string seen;
    auto full = engine.BackupFull;
    engine.BackupFull = [&](CMySQLSession& session, int64_t* timeCode, bool perDatabase,
                            CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                            CBinlogPosition* position) {
        session.QuerySingleValue("SELECT @before", seen);
        return full(session, timeCode, perDatabase, sink, options, position);
    };
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    EXPECT_EQ(seen, "42");
    const std::vector<std::string> texts = TakeLogTexts();
    std::vector<std::string> scripts;
    for (const std::string& t : texts) {
        if (t.find("MySQL script") != std::string::npos ||
            t.find("statement") != std::string::npos || t.rfind("Backing up the selected", 0) == 0)
            scripts.push_back(t);
    }
    EXPECT_EQ(scripts, (std::vector<std::string>{
                           "Executing the MySQL script before running: 2 statements...",
                           "Failed to execute the SQL statement (2nd): \"SELECT no_such_column\".",
                           "Successfully executed: 1 statement(s).",
                           "Backing up the selected databases and tables...",
                           "Executing the MySQL script after running: 1 statements...",
                           "Successfully executed: 1 statement(s).",
                       }));
    EXPECT_NE(errors.find("SELECT no_such_column"), std::string::npos);

    // Without UseSQLCmd neither script runs.
    task.UseSQLCmd = 0;
    sleep(1);
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    for (const std::string& t : TakeLogTexts()) {
        EXPECT_EQ(t.find("MySQL script"), std::string::npos) << t;
    }
}

// A history file that cannot be read is never replaced: the backup is made and kept (a new
// full backup, since no chain can be read), and the run says the history was not written.
TEST_F(BackupToFilesDriverTest, UnreadableHistoryIsLeftAloneAndTheRunSaysSo) {
    task.BackupOptions.BackupType = kBackupIncremental;
    ASSERT_EQ(RunOnce(), kTaskRunSucceeded) << errors;
    const std::string history = g_DataFolder.Get() + "History/" + task.HistoryFilePath;
    std::ofstream(history, std::ios::trunc) << "damaged";
    EXPECT_EQ(RunOnce(), kTaskRunSucceeded);
    EXPECT_NE(errors.find("Failed to write the backup history: "), std::string::npos) << errors;
    std::ifstream in(history);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "damaged");
    EXPECT_EQ(fullRuns, 2);
}

}  // namespace
