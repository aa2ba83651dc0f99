#pragma once
// Runs of "Back up to SQL files" (type 0) and "Back up to the other server" (type 1) tasks
// through their drivers and the program's engine, between the two test servers: a fixture with
// a database of the test's own on the first server (dropped on both before and after), a data
// folder for the task's history, and the backup files restored through the mariadb client into
// the second server.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/drivers/CopyDrivers.h"
#include "tasks/drivers/RestoreFromFilesDriver.h"

namespace taskruns {

inline constexpr const char* kSecond = "BRISKLYN_TEST2";

// Waits until the clock has passed the second it shows now: a fragment ends before the second
// it starts in.
inline void NextSecond() {
    const int64_t now = std::time(nullptr);
    while (std::time(nullptr) <= now)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Runs `driver` (called with the host, the item and the run) on `task` as a worker runs it, a
// stop request reaching it; `task` then holds what the run stored in it. The driver's result.
template <class Driver>
int RunAsWorker(CTaskRecord& task, std::string& errors, Driver&& driver) {
    CTaskItemList list;
    CTaskHost host(list);
    auto item = std::make_shared<CTaskListItem>(task);
    CTaskWorkerParam run(&host, item, 1);
    item->WorkerParam = &run;
    errors.clear();
    const int rc = driver(host, *item, run);
    item->WorkerParam = nullptr;
    task = item->WithTask([](const CTaskRecord& t) { return t; });
    return rc;
}

// One run of `task` (type 0 or 1 with `files` or `copies` as its engine, or type 3) through its
// driver; `task` then holds what the run stored in it (its history file). The driver's result.
inline int RunTask(CTaskRecord& task, std::string& errors,
                   const CBackupFilesEngine& files = DefaultBackupFilesEngine(),
                   const CCopyEngine& copies = DefaultCopyEngine()) {
    return RunAsWorker(task, errors,
                       [&](CTaskHost& host, CTaskListItem& item, CTaskWorkerParam& run) {
                           return task.Type == kTaskBackupToFiles
                                      ? BackupToFilesTask(errors, host, item, run, files)
                                  : task.Type == kTaskRestoreFromFiles
                                      ? RestoreFromFilesTask(errors, host, item, run)
                                      : CopyTask(task.Type, errors, item, run, copies);
                       });
}

// A "Restore from the backup files" task of `files`, in this order, into the server of
// `prefix`; a failed statement ends it unless `continueOnError`.
inline CTaskRecord RestoreTask(const std::vector<std::string>& files, const std::string& prefix,
                               int32_t continueOnError = 0) {
    CTaskRecord restore;
    restore.ID = 9;
    restore.Name = "restore";
    restore.Type = kTaskRestoreFromFiles;
    restore.DestinationServer = testserver::Connection(prefix);
    restore.BackupOptions.AdvancedSettings.ContinueEvenIfError = continueOnError;
    for (const std::string& path : files) {
        CSourceFileItem item;
        DetectBackupFileKind(path, item);
        restore.SoureBackupList.push_back(item);
    }
    return restore;
}

// One run of the "Restore from the backup files" task `task` through its driver.
inline int RunRestoreTask(CTaskRecord& task, std::string& errors) {
    return RunAsWorker(task, errors,
                       [&](CTaskHost& host, CTaskListItem& item, CTaskWorkerParam& run) {
                           return RestoreFromFilesTask(errors, host, item, run);
                       });
}

class TwoServerTaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(source);
        ASSERT_OPEN_SESSION(target, kSecond);
        db = testserver::UniqueDatabaseName();
        Drop();
        testsupport::DrainLogQueues();
        g_DataFolder.Set(data.Path());
        std::filesystem::create_directories(data.Path() + "History");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
    }
    void TearDown() override {
        Drop();
        testsupport::DrainLogQueues();
    }
    void Drop() {
        source.Execute("DROP DATABASE IF EXISTS " + roundtrip::Quoted(db));
        target.Execute("DROP DATABASE IF EXISTS " + roundtrip::Quoted(db));
    }

    // A task of `type` that selects the whole database, new tables included, with output files
    // under the data folder's "out" and failures ending the run.
    void MakeTask(int32_t type) {
        task = CTaskRecord();
        task.ID = 11;
        task.Name = "task";
        task.Type = type;
        task.SourceServer = testserver::Connection();
        task.DestinationServer = testserver::Connection(kSecond);
        CDatabaseItem item;
        ASSERT_EQ(source.ListObjects(item, db), kSessionOk);
        item.Name = db;
        item.BackupNewContents = 1;
        task.BackupOptions.arrDatabase = {item};
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        task.BackupFilesOptions.DataToNewPath = OutputFolder();
        task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
    }

    std::string OutputFolder() const { return data.Path() + "out"; }

    // The task's last backup-history entry.
    CBackupHistoryRecord History() {
        CBackupHistoryRecord record;
        EXPECT_EQ(ReadLastHistory(g_DataFolder.Get() + "History/" + task.HistoryFilePath, record),
                  0);
        return record;
    }

    // `files`, in this order, through the mariadb client into the second server.
    void RestoreFiles(const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            std::string output;
            EXPECT_EQ(roundtrip::RunClientOn(kSecond, "", testsupport::ReadBytes(file), output), 0)
                << file << "\n"
                << output;
        }
    }

    CMySQLSession source;
    CMySQLSession target;
    testsupport::TempFolder data;
    std::string db;
    CTaskRecord task;
};

}  // namespace taskruns
