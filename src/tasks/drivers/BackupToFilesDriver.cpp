#include "tasks/drivers/BackupToFilesDriver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "engine/session/MySQLSession.h"
#include "model/FileHelpers.h"
#include "model/TimeHelpers.h"
#include "tasks/drivers/BackupChain.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

constexpr const char* kFailedToBackUp = "Failed to back up!";

// The folder of `path` up to and including its last "/" ("" when it has none).
std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last folder name of `path` (a trailing "/" dropped first; the whole text without "/").
std::string LastFolderName(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return FileNamePart(path);
}

// Creates `parent` + `name` as a folder of this run alone: when a folder of that name is
// there already (another task started in the same second), "_2", "_3" ... is added.
// The name used, or "" when no folder could be made.
std::string MakeOwnFolder(const std::string& parent, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? name : name + "_" + std::to_string(n);
        if (::mkdir((parent + candidate).c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

class CRun {
  public:
    CRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run,
         const CBackupFilesEngine& engine)
        : errorText_(errorText), item_(item), run_(run), engine_(engine) {
        task_ = item.WithTask([](const CTaskRecord& t) { return t; });
        log_.LogID = item.LogKey.load();
        log_.CurrentTaskID = task_.ID;
    }

    int Run();

  private:
    void Error(const std::string& text) { errorText_ += AddTaskLog(log_, kLogError, text); }
    void General(const std::string& text) { AddTaskLog(log_, kLogGeneral, text); }
    int Cancel() {
        General("User cancel.");
        return kTaskRunCancelled;
    }
    void CloseSession() {
        run_.SetActiveSession(nullptr);
        session_.Close();
    }
    bool Stopped() const { return run_.StopRequested(); }
    void HistoryNotWritten(const std::string& path) {
        Error(FormatRunLog("Failed to write the backup history: %s", {ShortenPath(path)}));
    }
    // Removes what this run wrote, and nothing else.
    void RemoveOutput(CBackupToFileCallBack& sink);
    int Fail(CBackupToFileCallBack& sink, int result) {
        CloseSession();
        RemoveOutput(sink);
        return result;
    }

    std::string& errorText_;
    CTaskListItem& item_;
    CTaskWorkerParam& run_;
    const CBackupFilesEngine& engine_;
    CTaskRecord task_;
    CLogRecord log_;
    CMySQLSession session_;

    bool full_ = true;
    bool ownFolder_ = false;  // the run made the chain's folder
    bool driverOpened_ = false;
    bool sameFile_ = false;
    std::string folder_;
    std::string name_;
};

void CRun::RemoveOutput(CBackupToFileCallBack& sink) {
    sink.DeleteWrittenFiles();
    if (ownFolder_)
        DeleteFolderTree(folder_, 1);
}

int CRun::Run() {
    const int64_t start = static_cast<int64_t>(std::time(nullptr));
    const CBackupFilesBlock& files = task_.BackupFilesOptions;
    const CBackupObjectsBlock& objects = task_.BackupOptions;
    errorText_.clear();

    // The history file.
    std::string historyPath;
    std::string historyFolder;
    if (OpenTaskHistory(task_, item_, historyPath, historyFolder) != 0) {
        Error("Failed to create the backup history folder!");
        return kTaskRunFailed;
    }
    CBackupHistoryRecord history;
    const bool noHistory = ReadLastHistory(historyPath, history) != 0;
    if (noHistory)
        history = CBackupHistoryRecord();

    // Full backup or the next fragment of the chain.
    const int32_t type = objects.BackupType;
    full_ = !((type == kBackupIncremental || type == kBackupDifferential) &&
              history.BackupType == type &&
              !(type == kBackupIncremental && objects.OnlyFirstFullBackupByIncremental == 0 &&
                history.BackupTimes > objects.FullBackupTimesByIncremental) &&
              !(type == kBackupDifferential && objects.OnlyFirstFullBackupByDifferential == 0 &&
                history.BackupTimes > objects.FullBackupTimesByDifferential) &&
              history.IsFinish != 1 &&
              !(history.LastIsRealZip == 0 && files.UseCompress == 1 &&
                files.Compress.SelfExtracting == 0));
    const bool wantTimeCode = type != kBackupFull;
    // The old chain is closed (and its same-path files replaced) only once the new full
    // backup succeeded, so a failed run never leaves the task without a backup.
    const CBackupHistoryRecord oldChain = history;
    if (full_) {
        history = CBackupHistoryRecord();
        history.Date = start;
        history.LastDate = start;
        history.BackupType = type;
        history.IsFinish = 0;
    }

    char hostPort[600];
    std::snprintf(hostPort, sizeof hostPort, "Connecting to the source MySQL server (%s:%d)... ",
                  task_.SourceServer.Host.c_str(), task_.SourceServer.Port);
    General(hostPort);
    if (Stopped())
        return Cancel();
    CConnectionBlock connection = task_.SourceServer;
    connection.ResolveCharsetChoice();
    if (session_.Open(connection) != kSessionOk) {
        std::string why;
        session_.GetErrorText(why);
        Error("Failed to connect to the MySQL server! Error NO. " +
              std::to_string(session_.GetErrorNumber()) + " \"" + why + "\".");
        return kTaskRunFailed;
    }
    run_.SetActiveSession(&session_);
    std::string version;
    session_.GetServerVersion(version);
    General("Successfully connected to the MySQL server. MySQL version: " + version + ".");
    if (Stopped()) {
        CloseSession();
        return Cancel();
    }
    // The task's own SQL; its failures are logged and do not stop the run, a lost connection
    // does.
    const int before = RunTaskOwnScript(task_, true, errorText_, session_, log_, run_.StopToken());
    if (before == kScriptCancelled) {
        CloseSession();
        return Cancel();
    }
    if (before == kScriptConnectionLost) {
        Error(kFailedToBackUp);
        CloseSession();
        return kTaskRunFailed;
    }
    if (Stopped()) {
        CloseSession();
        return Cancel();
    }

    // The sink.
    CBackupToFileCallBack sink(&item_, &log_, &errorText_, &run_);
    sink.Source = &session_;
    sink.TimeCode = start;
    const CSystemOptions options = g_SystemOptions.Snapshot();
    sink.BatchSize = options.UseBufferMode != 0 ? options.HowmanyRecordsInBuffer : 0;
    sink.DelayMilliseconds = options.Delay;
    if (full_) {
        sink.BackupType = kBackupFull;
    } else {
        sink.BackupType = history.BackupType;
        sink.SetBehind(history.LastBackupName,
                       history.BackupType == kBackupIncremental ? history.LastDate : history.Date);
    }
    char suffix[32] = "";
    if (!full_)
        std::snprintf(suffix, sizeof suffix,
                      history.BackupType == kBackupIncremental ? "_inc%03d" : "_diff%03d",
                      history.BackupTimes);

    // Output folder and name. What an earlier run of the task left there when it was killed
    // goes first.
    sameFile_ = files.DataToNew != 0;
    const bool filePerDatabase = !sameFile_ && files.SplitFileWith != 0 && full_;
    RemoveBackupLeftovers(sameFile_ ? FolderPart(files.DataToSameFilePath) : files.DataToNewPath,
                          task_.ID, !sameFile_ && files.CreateNewFolderStoringFiles != 0);
    if (!sameFile_) {
        folder_ = files.DataToNewPath;
        if (folder_.empty() || folder_.back() != '/')
            folder_ += '/';
        if (files.CreateNewFolderStoringFiles != 0) {
            std::string sub;
            if (full_) {
                ExpandFileNameTemplate(sink, sub, "%DATE%_%TIME%", start, false);
                sub = MakeOwnFolder(folder_, sub);
                if (sub.empty()) {
                    Error("Failed to create file: " + ShortenPath(folder_) + "!");
                    CloseSession();
                    return kTaskRunFailed;
                }
                ownFolder_ = true;
            } else {
                sub = LastFolderName(history.BackupPath);
            }
            folder_ += sub + "/";
        }
        name_ = files.SplitFileWithNoNameFormat + suffix;
        if (!filePerDatabase)
            ExpandFileNameTemplateNow(name_, sink, name_, true);
    } else {
        folder_ = FolderPart(files.DataToSameFilePath);
        name_ = FileNamePart(files.DataToSameFilePath);
        if (!full_) {
            const size_t dot = name_.rfind('.');
            name_ = dot == std::string::npos ? name_ + suffix
                                             : name_.substr(0, dot) + suffix + name_.substr(dot);
        }
        // A full backup takes the place of the old one, once it is complete.
        sink.ReplaceExisting = full_;
    }
    if (Stopped()) {
        RemoveOutput(sink);
        CloseSession();
        return Cancel();
    }

    // Opening.
    if (!filePerDatabase) {
        driverOpened_ = true;
        General("Creating file: " + name_ + ".");
        if (sink.OpenBackupFile(folder_, name_, version, 1) == 0) {
            Error(FormatRunLog("Failed to create file: %s!", {ShortenPath(folder_ + name_)}) + " " +
                  std::system_category().message(sink.OpenError()) + ".");
            return Fail(sink, kTaskRunFailed);
        }
    } else {
        sink.SetOutputFolder(folder_, name_);
    }
    if (Stopped())
        return Fail(sink, Cancel());

    General("Backing up the selected databases and tables...");
    int result = 0;
    int64_t timeCode = 0;
    if (full_) {
        CBinlogPosition snapshot;
        if (!engine_.BackupFull) {
            result = -1;
        } else {
            result = engine_.BackupFull(session_, wantTimeCode ? &timeCode : nullptr,
                                        filePerDatabase ? 1 : 0, &sink, objects,
                                        wantTimeCode ? &snapshot : nullptr);
        }
        if (result == 0 && wantTimeCode)
            StartChainHistory(history, timeCode, snapshot);
    } else {
        if (LogBinaryLogOff(session_, log_, &errorText_)) {
            Error(kFailedToBackUp);
            return Fail(sink, kTaskRunFailed);
        }
        int64_t end = 0;
        // Without the server's time the range would have no end and the next fragment would
        // replay the whole log.
        if (session_.GetServerNow(history.TimeZone, end) != kSessionOk || end == 0) {
            Error("Failed to read the current time of the MySQL server!");
            return Fail(sink, kTaskRunFailed);
        }
        const bool incremental = history.BackupType == kBackupIncremental;
        const int64_t from = incremental ? history.ServerLastDate : history.ServerDate;
        General("Backing up the incremental data between " + FormatTime("%Y-%m-%d %H:%M:%S", from) +
                " and " + FormatTime("%Y-%m-%d %H:%M:%S", end) + ".");
        // The position the range starts at, when the history has one; else the time does.
        CBinlogRange range;
        range.Resume.File = incremental ? history.ServerLastDateLogFile : history.ServerDateLogFile;
        range.Resume.Position =
            incremental ? history.ServerLastDateLogPosition : history.ServerDateLogPosition;
        if (range.Resume.File.empty())
            range.Resume.Position = 0;
        result = engine_.BackupFromBinlog
                     ? engine_.BackupFromBinlog(session_, from, end, history.TimeZone, &sink,
                                                objects, range)
                     : -1;
        EndChainFragment(history, end, result == 0, range.End);
    }
    if (result != 0) {
        if (sink.Cancelled != 0 || Stopped())
            return Fail(sink, Cancel());
        LogConnectionLost(session_, log_, &errorText_);
        Error(kFailedToBackUp);
        return Fail(sink, kTaskRunFailed);
    }
    // A full backup that could read none of its databases holds no data: it must never become
    // the base of a chain. The databases skipped have each logged why.
    if (full_ && sink.DatabasesRead == 0) {
        Error(kFailedToBackUp);
        return Fail(sink, kTaskRunFailed);
    }
    if (sink.CloseBackupFile() == 0) {
        Error(kFailedToBackUp);
        return Fail(sink, kTaskRunFailed);
    }
    if (Stopped())
        return Fail(sink, Cancel());
    const int after = RunTaskOwnScript(task_, false, errorText_, session_, log_, run_.StopToken());
    if (after == kScriptCancelled)
        return Fail(sink, Cancel());
    if (after == kScriptConnectionLost) {
        Error(kFailedToBackUp);
        return Fail(sink, kTaskRunFailed);
    }
    CloseSession();
    if (Stopped()) {
        RemoveOutput(sink);
        return Cancel();
    }

    // The files take their final names only now that the run is through; the history records
    // them once they are in place.
    std::string refused;
    if (const int error = sink.CommitWrittenFiles(refused); error != 0) {
        Error(FormatRunLog("Failed to create file: %s!", {ShortenPath(refused)}) + " " +
              std::system_category().message(error) + ".");
        RemoveOutput(sink);
        return kTaskRunFailed;
    }
    history.LastDate = start;
    std::string writtenFolder;
    std::vector<std::string> written;
    sink.GetWrittenFiles(writtenFolder, written);
    if (!full_ && history.BackupType == kBackupDifferential) {
        // A differential run keeps the full backup's last file as the one it follows.
    } else if (written.empty()) {
        Error(kFailedToBackUp);
        RemoveOutput(sink);
        return kTaskRunFailed;
    } else {
        history.LastBackupName = FileNamePart(written.back());
    }
    std::vector<std::string> runFiles =
        driverOpened_ ? std::vector<std::string>{folder_ + name_} : written;
    history.BackupPath = folder_;

    if (full_ && !noHistory) {
        if (oldChain.IsFinish == 0) {
            CBackupHistoryRecord closed = oldChain;
            closed.IsFinish = 1;
            if (ReplaceLastHistory(closed, historyFolder, historyPath) != 0)
                HistoryNotWritten(historyPath);
        }
        if (sameFile_ && !oldChain.FileList.empty() &&
            oldChain.FileList.front() == files.DataToSameFilePath) {
            for (const std::string& old : oldChain.FileList) {
                if (old == folder_ + name_)
                    continue;  // the new backup already took this path
                std::error_code ec;
                std::filesystem::remove(old, ec);
            }
        }
    }
    history.FileList.insert(history.FileList.end(), runFiles.begin(), runFiles.end());
    history.BackupTimes += 1;
    // The backup is complete and in place whatever happens to the history: a history that
    // cannot be written is an error of its own, and the next run starts a new chain.
    const int historyRc = full_ ? AppendHistory(history, historyFolder, historyPath)
                                : ReplaceLastHistory(history, historyFolder, historyPath);
    if (historyRc != 0)
        HistoryNotWritten(historyPath);
    // Complete and in place: a stop that comes now has nothing left to stop.
    return kTaskRunSucceeded;
}

}  // namespace

CBackupFilesEngine DefaultBackupFilesEngine() {
    CBackupFilesEngine engine;
    engine.BackupFull = [](CMySQLSession& session, int64_t* timeCode, int32_t filePerDatabase,
                           CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                           CBinlogPosition* logPosition) {
        return session.BackupFull(timeCode, filePerDatabase, sink, "", 1, options, logPosition);
    };
    engine.BackupFromBinlog = [](CMySQLSession& session, int64_t start, int64_t end,
                                 int32_t timeZone, CMySQLCallBackBase* sink,
                                 const CBackupObjectsBlock& options, CBinlogRange& range) {
        return session.BackupFromBinlog(start, end, timeZone, sink, 1, options, &range);
    };
    return engine;
}

int BackupToFilesTask(std::string& errorText, CTaskHost& /*host*/, CTaskListItem& item,
                      CTaskWorkerParam& run, const CBackupFilesEngine& engine) {
    CRun driver(errorText, item, run, engine);
    return driver.Run();
}

TaskDriver MakeBackupToFilesDriver(CBackupFilesEngine engine) {
    return [engine = std::move(engine)](CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                                        std::string& errorText) {
        return BackupToFilesTask(errorText, host, item, run, engine);
    };
}
