// brisklyn-bench age-folder: gives one task of a data folder a long past at once, so that the
// cost of a run on a folder that has lived for a year can be measured without running the task
// for a year.
//
//   brisklyn-bench age-folder --data-folder DIR --id N [--runs R] [--errors E]
//
// The task must have run at least once (its run log index, its history and its current chain
// stay as they are, the newest). Before them come R older runs (default 26000), five minutes
// apart: their run logs (four records each, as a run of an incremental backup writes them) and
// their items in logs.index, and their chains in history.index (a full backup and six
// incremental fragments each, finished); and E older error reports of the task (default 10000,
// of the length of a failed connection's report) come before those in Logs/errors.rpt. Every
// file is printed and encrypted by the program's own writers, each written once, so the folder
// is as the program would have left it. Exit 0, 1 when a file cannot be read or written, 64
// for wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "CommandRole.h"
#include "TaskDataFolder.h"
#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/RunLogStream.h"
#include "model/TaskItemList.h"

namespace {

constexpr int64_t kRunEvery = 300;  // seconds between the runs of the past
constexpr int kChainLength = 7;     // a full backup and six fragments

void SetTotal(CDataDocument& doc, int64_t total) {
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent("Total", FormatInt32Value(static_cast<int32_t>(total)));
    doc.GoRoot(true);
}

bool WriteEncrypted(const CDataDocument& doc, const std::string& path,
                    const std::string& password) {
    std::string bytes;
    if (doc.EncodeBytes(password, bytes) != 0)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The run logs and index items of the past, before the items there.
bool AgeRunLogs(const CTaskRecord& task, int runs, int64_t firstRun, const std::string& password,
                std::string& error) {
    const std::string logs = g_DataFolder.Get() + kLogsFolderName;
    const std::string indexPath = logs + task.LogPath + kLogIndexFileName;
    CDataDocument old;
    if (old.LoadFile(indexPath, password, "Index") != 0) {
        error = "cannot read " + indexPath;
        return false;
    }
    const int kept = ReadLoadedCountValue(old, "Total");
    CDataDocument index;
    StartCountedDocument(index, "Index");
    const char* texts[] = {
        "Running...", "Connecting to the source MySQL server (127.0.0.1:3306)... ",
        "Successfully connected to the MySQL server. MySQL version: 10.11.6.", "Finished."};
    for (int i = 0; i < runs; ++i) {
        const int64_t time = firstRun - int64_t{runs - i} * kRunEvery;
        const std::string tail = task.LogPath + MakeRunLogName(task.ID, time);
        CDataDocument runLog;
        StartCountedDocument(runLog, kRunLogRootTag);
        int n = 0;
        for (const char* text : texts) {
            CLogRecord record;
            record.Date = time + n;
            record.LogInformation = text;
            AddRunLogEntry(runLog, n++, record);
        }
        SetTotal(runLog, n);
        if (!WriteEncrypted(runLog, logs + tail, password)) {
            error = "cannot write " + logs + tail;
            return false;
        }
        index.GoRoot(true);
        index.EnterNewChild("Log_File");
        index.NewChild("Run_Time",
                       FormatInt32Value(static_cast<int32_t>(static_cast<uint32_t>(time))));
        index.NewChild("Tail_Path", tail);
    }
    for (int p = 0; p < kept; ++p) {
        old.GoRoot(true);
        if (old.GoChild(p + 1) != 0)
            break;
        index.GoRoot(true);
        index.EnterNewChild("Log_File");
        index.NewChild("Run_Time", old.GetChildContent("Run_Time"));
        index.NewChild("Tail_Path", old.GetChildContent("Tail_Path"));
    }
    SetTotal(index, int64_t{runs} + kept);
    if (index.SaveFile(indexPath, password) != 0) {
        error = "cannot write " + indexPath;
        return false;
    }
    return true;
}

// The finished chains of the past, before the chains there.
bool AgeHistory(const CTaskRecord& task, int runs, int64_t firstRun, const std::string& password,
                std::string& error) {
    const std::string path = g_DataFolder.Get() + kHistoryFolderName + task.HistoryFilePath;
    std::vector<CBackupHistoryRecord> chains;
    if (task.HistoryFilePath.empty() || LoadHistory(path, chains) != 0 || chains.empty()) {
        error = "the task has no backup history yet: run it once first";
        return false;
    }
    CDataDocument history;
    StartCountedDocument(history, "BackupHistory");
    const int count = runs / kChainLength;
    for (int c = 0; c < count; ++c) {
        CBackupHistoryRecord chain = chains.front();
        chain.Date = firstRun - int64_t{count - c} * kChainLength * kRunEvery;
        chain.LastDate = chain.Date + (kChainLength - 1) * kRunEvery;
        chain.ServerDate = chain.Date;
        chain.ServerLastDate = chain.LastDate;
        chain.BackupTimes = kChainLength;
        chain.IsFinish = 1;
        chain.PendingFiles.clear();
        chain.PendingRemovals.clear();
        chain.FileList.clear();
        const std::string stem = chain.BackupPath + task.Name + "_" + std::to_string(chain.Date);
        chain.FileList.push_back(stem + ".sql");
        for (int k = 1; k < kChainLength; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "_inc%03d.sql", k);
            chain.FileList.push_back(stem + name);
        }
        chain.LastBackupName = chain.FileList.back();
        WriteHistoryNode(history, chain);
    }
    for (const CBackupHistoryRecord& chain : chains)
        WriteHistoryNode(history, chain);
    SetTotal(history, int64_t{count} + static_cast<int64_t>(chains.size()));
    if (history.SaveFile(path, password) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The error reports of the past, before the reports there.
bool AgeErrors(const CTaskRecord& task, int errors, int64_t firstRun, std::string& error) {
    const std::string path = g_DataFolder.Get() + kLogsFolderName + kErrorReportsFileName;
    std::vector<CLogRecord> kept;
    LoadErrors(kept, path);  // none yet: the past alone
    CDataDocument reports;
    StartCountedDocument(reports, "Errors");
    for (int i = 0; i < errors; ++i) {
        CLogRecord record;
        record.LogID = 0;
        record.CurrentTaskID = task.ID;
        record.LogType = kLogError;
        record.Date = firstRun - int64_t{errors - i} * kRunEvery;
        record.LogInformation =
            "Failed to connect to the MySQL server (127.0.0.1:3306). Error No.: 1045, Error "
            "Info: Access denied for user 'backup'@'localhost' (using password: YES). Check "
            "the host name, the port, the user name and the password of the source connection "
            "in the task's settings, and whether the server accepts connections from this "
            "computer over TCP/IP; the task stops here and writes no backup file for this run. "
            "Run " +
            std::to_string(i) + ".";
        WriteErrorNode(reports, record);
    }
    for (const CLogRecord& record : kept)
        WriteErrorNode(reports, record);
    SetTotal(reports, int64_t{errors} + static_cast<int64_t>(kept.size()));
    std::string password;
    if (GetDataFilePassword(password) != 0 || reports.SaveFile(path, password) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

int RunAgeFolder(const std::vector<std::string>& args) {
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, {"data-folder", "id", "runs", "errors"}, error) ||
        !options.Has("data-folder") || !options.Has("id") || !options.Positional().empty()) {
        std::fprintf(stderr, "age-folder: %s\n",
                     error.empty() ? "--data-folder and --id are needed" : error.c_str());
        return kBenchUsage;
    }
    const int32_t id = std::atoi(options.Get("id").c_str());
    const int runs = options.Has("runs") ? std::atoi(options.Get("runs").c_str()) : 26000;
    const int errors = options.Has("errors") ? std::atoi(options.Get("errors").c_str()) : 10000;
    if (runs < 0 || errors < 0) {
        std::fprintf(stderr, "age-folder: --runs and --errors count from 0\n");
        return kBenchUsage;
    }
    CCommandRole role;
    if (role.Settle(options.Get("data-folder")) != CCommandRole::kHere) {
        std::fprintf(stderr, "age-folder: another process runs the tasks of the folder\n");
        return kBenchFailed;
    }
    CTaskHost host;
    std::string password;
    if (OpenDataFolder(options.Get("data-folder"), host, error) != 0 ||
        GetDataFilePassword(password) != 0) {
        std::fprintf(stderr, "age-folder: %s\n", error.c_str());
        return kBenchFailed;
    }
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(id);
    if (!item) {
        std::fprintf(stderr, "age-folder: the task list has no task %d\n", id);
        return kBenchUsage;
    }
    const CTaskRecord task = item->GetTask();
    // The past ends before the task's first run.
    int64_t firstRun = task.LastRunTime;
    std::vector<CBackupHistoryRecord> chains;
    if (LoadHistory(g_DataFolder.Get() + kHistoryFolderName + task.HistoryFilePath, chains) == 0 &&
        !chains.empty()) {
        firstRun = chains.front().Date;
    }
    if (!AgeRunLogs(task, runs, firstRun, password, error) ||
        !AgeHistory(task, runs, firstRun, password, error) ||
        !AgeErrors(task, errors, firstRun, error)) {
        std::fprintf(stderr, "age-folder: %s\n", error.c_str());
        return kBenchFailed;
    }
    return kBenchOk;
}

const CBenchCommandRegistration kRegistration({
    "age-folder",
    "--data-folder DIR --id N [--runs R] [--errors E]  (gives the task R older runs and E "
    "older error reports)",
    &RunAgeFolder,
});

}  // namespace
