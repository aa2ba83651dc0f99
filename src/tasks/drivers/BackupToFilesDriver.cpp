#include "tasks/drivers/BackupToFilesDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFileRead.h"
#include "engine/session/MySQLSession.h"
#include "model/FileHelpers.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "platform/FolderTree.h"
#include "platform/OwnedPath.h"
#include "platform/PathNames.h"
#include "platform/SharedFolderMode.h"
#include "platform/TestHold.h"
#include "tasks/drivers/BackupChain.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/RunSelection.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

constexpr const char* kFailedToBackUp = "Failed to back up!";

// The last folder name of `path` (a trailing "/" dropped first; the whole text without "/").
std::string LastFolderName(std::string path) {
    return FileNamePart(WithoutTrailingSlashes(std::move(path)));
}

// Creates `parent` + `name` as a folder of this run alone: when a folder of that name is
// there already (another task started in the same second), "_2", "_3" ... is added. Like the
// backup files it holds, it is its owner's alone (0700, whatever the umask; in a folder its
// group shares, its group's too), and so are the missing folders above it.
// The name used; "" when no folder could be made, with `error` the errno that refused it.
std::string MakeOwnFolder(const std::string& parent, const std::string& name, int& error) {
    CreateFolderTree(parent, kBackupFolderMode);
    error = EEXIST;
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? name : name + "_" + std::to_string(n);
        const mode_t mode = ModeMadeAt(parent + candidate, kBackupFolderMode, /*folder=*/true);
        if (::mkdir((parent + candidate).c_str(), mode) == 0) {
            ::chmod((parent + candidate).c_str(), mode);
            error = 0;
            return candidate;
        }
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    return {};
}

class CFilesRun {
  public:
    CFilesRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run,
              const CBackupFilesEngine& engine)
        : run_(errorText, item, &run), connection_(&run), engine_(engine) {}

    int Run();

  private:
    // The history file and its last record; whether this run is a full backup or a fragment.
    int PrepareHistory();
    // Writes `record` as the history's last entry: its file list is the chain's `kept` first
    // files followed by record.FileList (the run holds only its own).
    int WriteLastHistory(const CBackupHistoryRecord& record, int kept) {
        return ReplaceLastHistoryKeeping(record, kept, historyFolder_, historyPath_);
    }
    // What this run makes of the chain; a full backup gets a new history record.
    void SettleChain(ChainRun run);
    // A fragment needs the source's log to hold the point the chain goes on from; without it
    // the run starts a new chain.
    int CheckChainLog();
    // The task's own SQL before or after the backup; its failures are logged and do not stop
    // the run, a lost connection does.
    int RunScript(ScriptMoment moment) {
        return RunOwnScriptStep(run_, session_, moment, kFailedToBackUp);
    }
    // Everything from the sink to the history: the run's files are removed again unless the
    // run succeeds.
    int Backup();
    int BackupInto(CBackupToFileCallBack& sink);
    void SetUpSink(CBackupToFileCallBack& sink);
    // The output folder and file name; what an earlier run of the task left there when it was
    // killed goes first.
    int NameOutput(CBackupToFileCallBack& sink);
    int OpenOutput(CBackupToFileCallBack& sink);
    // The engine's full backup or fragment into `sink`.
    int RunEngine(CBackupToFileCallBack& sink);
    int ReadFragment(CBackupToFileCallBack& sink, int& result);
    // Records the run in the history and puts its files in place (the order is told there).
    int Complete(CBackupToFileCallBack& sink);
    // A run of the task that was killed while it put its files in place left its history entry
    // with a journal: its files are put in place now (or, when one was lost before it was in
    // place, its chain ends).
    int FinishKilledRun();
    // A full backup after an earlier run: a chain still open is closed.
    void CloseOldChain();
    // The old backup's files that go when the new full backup took the same path.
    std::vector<std::string> ReplacedOldFiles() const;
    // A run whose files could not be put in place after its history entry named them gives
    // the entry back. False when it could not.
    bool TakeBackHistory();
    // Logs "Failed to create file: "<path>"! <the system's reason>." and fails the run.
    int FailToCreate(const std::string& path, int error) {
        return run_.Fail(BackupFileFailureText(kCreateFileFailedText, path, error));
    }
    void HistoryNotWritten(const std::string& path) {
        run_.Error(FormatRunLog("Failed to write the backup history: %s", {ShortenPath(path)}));
    }
    // Removes what this run wrote, and nothing else.
    void RemoveOutput(CBackupToFileCallBack& sink);
    // Whether the run may write in the output folder `folder` (there or yet to be made): root
    // writes no backup where another user could change it (CheckTrustedFolder: the folder and
    // every folder above it, sticky ones accepted above it), as it takes no such data folder:
    // a chain's files there could be swapped for forged ones between runs. Another user's run
    // is told once in its run log that others may change its output folder, and goes on.
    int CheckOutputFolder(const std::string& folder);

    CDriverRun run_;
    CRunSession connection_;
    CMySQLSession& session_ = connection_.Get();
    const CBackupFilesEngine& engine_;
    int64_t start_ = 0;
    std::string version_;

    std::string historyPath_;
    std::string historyFolder_;
    bool noHistory_ = false;
    // The last entry without its file list, which a chain of years makes long: FileList holds
    // this run's files alone, after the chain's first keptFiles_ (those the entry named).
    CBackupHistoryRecord history_;
    int keptFiles_ = 0;
    // The old chain is closed (and its same-path files replaced) only once the new full
    // backup succeeded, so a failed run never leaves the task without a backup.
    CBackupHistoryRecord oldChain_;
    int oldFiles_ = 0;  // the files of oldChain_'s list, as keptFiles_
    ChainRun chain_ = ChainRun::kFull;
    bool full_ = true;

    bool ownFolder_ = false;         // the run made the chain's folder
    bool outputFolderTold_ = false;  // the run log said that others may change the output folder
    bool driverOpened_ = false;
    bool sameFile_ = false;
    bool filePerDatabase_ = false;
    std::string folder_;
    std::string name_;
};

int CFilesRun::CheckOutputFolder(const std::string& folder) {
    CPathTrust trust;
    trust.User = ::geteuid();
    std::string problem;
    const std::string named = WithTrailingSlash(folder);
    const int rc = CheckTrustedFolder("output folder", named, trust, problem);
    if (rc != kPathNotOwned && rc != kPathOpen)
        return kGoOn;  // a folder that cannot be used fails as its files are made
    problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    if (trust.User == 0)
        return run_.Fail(problem +
                         ". Root writes no backup file where another user could "
                         "change it.");
    if (!outputFolderTold_) {
        outputFolderTold_ = true;
        run_.General(problem + ". Backup files there may be changed by them.");
    }
    return kGoOn;
}

void CFilesRun::RemoveOutput(CBackupToFileCallBack& sink) {
    sink.DeleteWrittenFiles();
    if (ownFolder_)
        DeleteFolderTree(folder_, 1);
}

int CFilesRun::PrepareHistory() {
    bool newHistory = false;
    if (OpenTaskHistory(run_.Task(), run_.Item(), historyPath_, historyFolder_, newHistory) != 0)
        return run_.Fail("Failed to create the backup history folder!");
    if (newHistory)
        SaveTaskHistoryPath(run_.Task());
    keptFiles_ = 0;
    noHistory_ = ReadLastHistoryHead(historyPath_, history_, keptFiles_) != 0;
    // A history another user could have written is neither followed nor started anew.
    if (noHistory_) {
        if (const std::string refused = DataFileReadRefusal(historyPath_); !refused.empty())
            return run_.Fail(refused);
        history_ = CBackupHistoryRecord();
        keptFiles_ = 0;
    } else if (const int rc = FinishKilledRun(); rc != kGoOn)
        return rc;
    const CTaskRecord& task = run_.Task();
    oldChain_ = history_;
    oldFiles_ = keptFiles_;
    SettleChain(FileChainRun(noHistory_ ? nullptr : &history_, task.BackupOptions,
                             task.BackupFilesOptions));
    return kGoOn;
}

void CFilesRun::SettleChain(ChainRun run) {
    chain_ = run;
    full_ = chain_ != ChainRun::kFragment;
    if (full_) {
        history_ = CBackupHistoryRecord();
        history_.Date = start_;
        history_.LastDate = start_;
        history_.BackupType = run_.Task().BackupOptions.BackupType;
        history_.IsFinish = 0;
        keptFiles_ = 0;
    }
    // A chain begun before its files carried a mark gets one with its next file.
    if (history_.ChainId.empty())
        history_.ChainId = NewChainId();
}

int CFilesRun::CheckChainLog() {
    if (full_)
        return kGoOn;
    const bool differential = history_.BackupType != kBackupIncremental;
    switch (::CheckChainLog(run_, session_, ChainResumePosition(history_, differential),
                            engine_.CheckResume,
                            differential ? CBinlogPosition() : ChainHeldPosition(history_))) {
        case ChainLog::kGoesOn:
            return kGoOn;
        case ChainLog::kNewChain:
            SettleChain(FullRun(run_.Task().BackupOptions));
            return kGoOn;
        default:
            return run_.Fail(kFailedToBackUp);
    }
}

void CFilesRun::SetUpSink(CBackupToFileCallBack& sink) {
    sink.Source = &session_;
    sink.TimeCode = start_;
    const CSystemOptions options = g_SystemOptions.Snapshot();
    sink.BatchSize = options.UseBufferMode != 0 ? options.HowmanyRecordsInBuffer : 0;
    sink.DelayMilliseconds = options.Delay;
    sink.ChainId = history_.ChainId;
    if (full_) {
        sink.BackupType = kBackupFull;
    } else {
        const bool incremental = history_.BackupType == kBackupIncremental;
        sink.BackupType = history_.BackupType;
        sink.SetBehind(history_.LastBackupName, incremental ? history_.LastDate : history_.Date);
        sink.LogStart = ChainResumePosition(history_, !incremental);
    }
}

int CFilesRun::NameOutput(CBackupToFileCallBack& sink) {
    const CBackupFilesBlock& files = run_.Task().BackupFilesOptions;
    char suffix[32] = "";
    if (!full_)
        std::snprintf(suffix, sizeof suffix,
                      history_.BackupType == kBackupIncremental ? "_inc%03d" : "_diff%03d",
                      history_.BackupTimes);
    sameFile_ = files.DataToNew != 0;
    filePerDatabase_ = !sameFile_ && files.SplitFileWith != 0 && full_;
    // Nothing is removed from or written in an output folder before it is checked.
    if (const int rc = CheckOutputFolder(sameFile_ ? FolderPart(files.DataToSameFilePath)
                                                   : files.DataToNewPath);
        rc != kGoOn)
        return rc;
    // A host start removes them too; a run whose end could not be noted is found only here.
    // The history as this run read it is the one on the disk (a killed run's journal, if any,
    // finished); a history there but unreadable is read again, and then nothing is removed.
    if (noHistory_)
        RemoveTaskBackupLeftovers(run_.Task());
    else
        RemoveTaskBackupLeftovers(run_.Task(), oldChain_);
    if (sameFile_) {
        folder_ = FolderPart(files.DataToSameFilePath);
        name_ = FileNamePart(files.DataToSameFilePath);
        if (!full_) {
            const size_t dot = name_.rfind('.');
            name_ = dot == std::string::npos ? name_ + suffix
                                             : name_.substr(0, dot) + suffix + name_.substr(dot);
        }
        return kGoOn;
    }
    folder_ = files.DataToNewPath;
    if (folder_.empty() || folder_.back() != '/')
        folder_ += '/';
    if (files.CreateNewFolderStoringFiles != 0) {
        std::string sub;
        if (full_) {
            ExpandFileNameTemplate(sink, sub, "%DATE%_%TIME%", start_, false);
            int error = 0;
            const std::string made = MakeOwnFolder(folder_, sub, error);
            if (made.empty())
                return run_.Fail(
                    BackupFileFailureText(kCreateFolderFailedText, folder_ + sub, error));
            sub = made;
            ownFolder_ = true;
        } else {
            sub = LastFolderName(history_.BackupPath);
        }
        folder_ += sub + "/";
        // The chain's folder, which a fragment joins, is held to the same rule.
        if (const int rc = CheckOutputFolder(folder_); rc != kGoOn)
            return rc;
    }
    name_ = files.SplitFileWithNoNameFormat + suffix;
    if (!filePerDatabase_)
        ExpandFileNameTemplateNow(name_, sink, name_, true);
    return kGoOn;
}

int CFilesRun::OpenOutput(CBackupToFileCallBack& sink) {
    if (filePerDatabase_) {
        sink.SetOutputFolder(folder_, name_);
        return kGoOn;
    }
    driverOpened_ = true;
    run_.General("Creating file: " + PrintableName(name_) + ".");
    if (sink.OpenBackupFile(folder_, name_, version_, 1) == kFileFailed)
        return run_.Fail(sink.OpenFailureText());
    return kGoOn;
}

int CFilesRun::ReadFragment(CBackupToFileCallBack& sink, int& result) {
    CBackupHistoryRecord& history = history_;
    int64_t end = 0;
    // Without the server's time the range would have no end and the next fragment would
    // replay the whole log.
    if (session_.GetServerNow(history.TimeZone, end) != kSessionOk || end == 0)
        return run_.Fail("Failed to read the current time of the MySQL server!");
    const bool incremental = history.BackupType == kBackupIncremental;
    const int64_t from = incremental ? history.ServerLastDate : history.ServerDate;
    run_.General("Backing up the incremental data between " +
                 FormatTime("%Y-%m-%d %H:%M:%S", from) + " and " +
                 FormatTime("%Y-%m-%d %H:%M:%S", end) + ".");
    // The position the range starts at, when the history has one; else the time does. It ends
    // where the log stands now, after every change committed before this run.
    CBinlogRange range;
    range.Resume = ChainResumePosition(history, !incremental);
    // A differential range reads again from the full backup, the held XA transactions with it.
    if (incremental)
        range.HeldResume = ChainHeldPosition(history);
    range.ToLogEnd = true;
    const CBackupObjectsBlock& objects = run_.Task().BackupOptions;
    result =
        engine_.BackupFromBinlog
            ? engine_.BackupFromBinlog(session_, from, end, history.TimeZone, &sink, objects, range)
            : kEngineNothingToDo;
    if (result == kEngineCannotHold)
        return FragmentCannotHold(run_, range.NotHeld);
    EndChainFragment(history, end, result == kEngineDone, range);
    if (result == kEngineDone)
        LogFragmentEnd(run_, range);
    return kGoOn;
}

int CFilesRun::RunEngine(CBackupToFileCallBack& sink) {
    run_.General("Backing up the selected databases and tables...");
    int result = kEngineDone;
    if (full_) {
        // The run's own copy of the task takes in what is new: a task that names every table
        // of a large database is not copied once more for it.
        CBackupObjectsBlock& objects = run_.Task().BackupOptions;
        if (const int rc = TakeInNewContents(run_, session_, objects, NewDatabases::kTakenIn);
            rc != kGoOn)
            return rc;
        const bool chainStart = chain_ == ChainRun::kChainStart;
        int64_t timeCode = 0;
        CBinlogPosition snapshot;
        result = engine_.BackupFull ? engine_.BackupFull(session_, chainStart ? &timeCode : nullptr,
                                                         filePerDatabase_, &sink, objects,
                                                         chainStart ? &snapshot : nullptr)
                                    : kEngineNothingToDo;
        if (result == kEngineDone && chainStart)
            StartChainHistory(history_, timeCode, snapshot);
    } else if (const int rc = ReadFragment(sink, result); rc != kGoOn) {
        return rc;
    }
    if (result != kEngineDone) {
        if (sink.Cancelled != 0 || run_.Stopped())
            return run_.Stop();
        LogConnectionLost(session_, run_.Log(), &run_.ErrorText());
        return run_.Fail(kFailedToBackUp);
    }
    // A full backup that could read none of its databases holds no data: it must never become
    // the base of a chain. The databases skipped have each logged why.
    if (full_ && sink.DatabasesRead == 0)
        return run_.Fail(kFailedToBackUp);
    return kGoOn;
}

int CFilesRun::FinishKilledRun() {
    if (history_.PendingFiles.empty() && history_.PendingRemovals.empty())
        return kGoOn;
    // The last run got through: its files were put in place (and may have been moved away
    // since, which the chain does not mind). Its journal goes with this run's own write of the
    // entry (the fragment's, or the closing of the chain before a full backup). A run that
    // writes none leaves the entry as it found it, settled all the same.
    if (history_.IsFinish == 0 && JournalSettled(history_)) {
        history_.PendingFiles.clear();
        return kGoOn;
    }
    // Its files were complete before the entry named them: putting them in place finishes
    // that run as it would have finished, so this one neither repeats its changes nor leaves
    // them beside the chain.
    std::string missing;
    std::vector<std::string> failures;
    const bool whole = FinishPendingFiles(history_, missing, &failures);
    for (const std::string& failure : failures)
        run_.Error(failure);
    if (!whole) {
        // A file of the killed run is gone before it was in place (or could not be put
        // there): the chain lacks it, and no fragment can follow.
        history_.IsFinish = 1;
        run_.General(
            FormatRunLog("A file of the backup chain is missing, the next backup is a full one: %s",
                         {ShortenPath(missing)}));
    }
    if (WriteLastHistory(history_, keptFiles_) != 0) {
        HistoryNotWritten(historyPath_);
        return run_.Fail(kFailedToBackUp);
    }
    return kGoOn;
}

void CFilesRun::CloseOldChain() {
    if (!EndsOpenChain(chain_, &oldChain_))
        return;
    CBackupHistoryRecord closed = oldChain_;
    closed.IsFinish = 1;
    if (WriteLastHistory(closed, oldFiles_) != 0)
        HistoryNotWritten(historyPath_);
}

std::vector<std::string> CFilesRun::ReplacedOldFiles() const {
    std::vector<std::string> old;
    const std::string& samePath = run_.Task().BackupFilesOptions.DataToSameFilePath;
    if (!full_ || noHistory_ || !sameFile_ || oldFiles_ == 0)
        return old;
    // Read now, and only here: the run holds no chain's file list otherwise.
    CBackupHistoryRecord chain;
    if (ReadLastHistory(historyPath_, chain) != 0 || chain.FileList.empty() ||
        chain.FileList.front() != samePath)
        return old;
    for (const std::string& file : chain.FileList) {
        if (file != folder_ + name_)  // the new backup takes this path itself
            old.push_back(file);
    }
    return old;
}

bool CFilesRun::TakeBackHistory() {
    const int rc = full_ ? RemoveLastHistory(historyFolder_, historyPath_)
                         : WriteLastHistory(oldChain_, oldFiles_);
    if (rc != 0)
        HistoryNotWritten(historyPath_);
    return rc == 0;
}

int CFilesRun::Complete(CBackupToFileCallBack& sink) {
    history_.LastDate = start_;
    std::string writtenFolder;
    std::vector<std::string> written;
    sink.GetWrittenFiles(writtenFolder, written);
    if (!full_ && history_.BackupType == kBackupDifferential) {
        // A differential run keeps the full backup's last file as the one it follows.
    } else if (written.empty()) {
        return run_.Fail(kFailedToBackUp);
    } else {
        history_.LastBackupName = FileNamePart(written.back());
    }
    std::vector<std::string> runFiles =
        driverOpened_ ? std::vector<std::string>{folder_ + name_} : written;
    history_.BackupPath = folder_;

    if (full_ && !noHistory_)
        CloseOldChain();
    history_.FileList.insert(history_.FileList.end(), runFiles.begin(), runFiles.end());
    history_.BackupTimes += 1;

    // The history first, with a journal of the files it names: they are complete (flushed)
    // under their temporary names, and a run killed from here on is finished by the next run
    // of the task (FinishKilledRun), so a file under a final name is always one its chain
    // holds. Before this entry a kill leaves only temporary files, which the next run removes.
    history_.PendingFiles = sink.GetPendingFiles();
    history_.PendingRemovals = ReplacedOldFiles();
    const int historyRc = full_ ? AppendHistory(history_, historyFolder_, historyPath_)
                                : WriteLastHistory(history_, keptFiles_);
    std::string refused;
    if (historyRc != 0) {
        HistoryNotWritten(historyPath_);
        // A fragment outside the history would be backed up again by the next run: it goes,
        // and the chain stays as it was. A full backup stands on its own: it is kept (and the
        // next run goes on from the history as it is).
        if (!full_)
            return run_.Fail(kFailedToBackUp);
        if (const int error = sink.CommitWrittenFiles(refused); error != 0)
            return FailToCreate(refused, error);
        return kTaskRunSucceeded;
    }
    HoldForTest("backup-history-written");
    if (const int error = sink.CommitWrittenFiles(refused); error != 0) {
        if (!TakeBackHistory()) {
            // The entry names the files still: they stay as they are, for the next run to put
            // in place, or to end the chain when it cannot. Gone, they would pass for files
            // moved away after a run that got through.
            sink.KeepWrittenFiles();
            ownFolder_ = false;
        }
        return FailToCreate(refused, error);
    }
    std::string missing;
    std::vector<std::string> failures;
    const bool removedOlder = !history_.PendingRemovals.empty();
    const bool whole = FinishPendingFiles(history_, missing, &failures);  // the older files go
    for (const std::string& failure : failures)
        run_.Error(failure);
    HoldForTest("backup-files-in-place");
    // The files are in place and the entry counts them. A journal of this run's own files, all
    // in place, stays in the entry until its next write: the next run finds it settled
    // (FinishKilledRun), as it finds the journal of a run killed here, and the history, a file
    // that grows with every chain, is rewritten once a run instead of twice. Older files that
    // a full backup replaced leave the journal now: their names may be taken again.
    if ((removedOlder || !whole || !failures.empty() || history_.IsFinish != 0) &&
        WriteLastHistory(history_, keptFiles_) != 0)
        HistoryNotWritten(historyPath_);
    // Complete and in place: a stop that comes now has nothing left to stop.
    return kTaskRunSucceeded;
}

int CFilesRun::BackupInto(CBackupToFileCallBack& sink) {
    ownFolder_ = false;
    driverOpened_ = false;
    SetUpSink(sink);
    int rc = NameOutput(sink);
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc == kGoOn)
        rc = OpenOutput(sink);
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc == kGoOn)
        rc = RunEngine(sink);
    if (rc == kGoOn && sink.CloseBackupFile() == kFileFailed)
        rc = run_.Fail(kFailedToBackUp);
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc == kGoOn)
        rc = RunScript(ScriptMoment::kAfter);
    if (rc != kGoOn)
        return rc;
    connection_.Close();
    if (run_.Stopped())
        return run_.Stop();
    return Complete(sink);
}

int CFilesRun::Backup() {
    // The sink reads the run's selection, which the binary-log engine reads too.
    CBackupToFileCallBack sink(&run_.Item(), &run_.Log(), &run_.ErrorText(), run_.Worker(),
                               &run_.Task().BackupOptions);
    const int rc = BackupInto(sink);
    if (rc != kTaskRunSucceeded)
        RemoveOutput(sink);
    return rc;
}

int CFilesRun::Run() {
    start_ = static_cast<int64_t>(std::time(nullptr));
    int rc = PrepareHistory();
    if (rc == kGoOn)
        rc = ConnectRunSession(run_, connection_, run_.Task().SourceServer, ServerRole::kSource,
                               &version_);
    if (rc == kGoOn)
        rc = CheckChainLog();
    if (rc == kGoOn)
        rc = RunScript(ScriptMoment::kBefore);
    if (rc == kGoOn && run_.Stopped())
        rc = run_.Stop();
    if (rc == kGoOn)
        rc = Backup();
    if (rc == kStartNewChain) {
        // The fragment's files are gone; the same run makes the new chain's full backup.
        SettleChain(FullRun(run_.Task().BackupOptions));
        rc = Backup();
    }
    return rc;
}

}  // namespace

CBackupFilesEngine DefaultBackupFilesEngine() {
    CBackupFilesEngine engine;
    engine.BackupFull = [](CMySQLSession& session, int64_t* timeCode, bool filePerDatabase,
                           CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                           CBinlogPosition* logPosition) {
        return session.BackupFull(timeCode, filePerDatabase, sink, "", 1, options, logPosition);
    };
    engine.BackupFromBinlog = [](CMySQLSession& session, int64_t start, int64_t end,
                                 int32_t timeZone, CMySQLCallBackBase* sink,
                                 const CBackupObjectsBlock& options, CBinlogRange& range) {
        return session.BackupFromBinlog(start, end, timeZone, sink, 1, options, &range);
    };
    engine.CheckResume = [](CMySQLSession& session, const CBinlogPosition& resume,
                            std::string& why) { return session.CheckBinlogResume(resume, why); };
    return engine;
}

int BackupToFilesTask(std::string& errorText, CTaskHost& /*host*/, CTaskListItem& item,
                      CTaskWorkerParam& run, const CBackupFilesEngine& engine) {
    CFilesRun driver(errorText, item, run, engine);
    return driver.Run();
}

TaskDriver MakeBackupToFilesDriver(CBackupFilesEngine engine) {
    return [engine = std::move(engine)](CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                                        std::string& errorText) {
        return BackupToFilesTask(errorText, host, item, run, engine);
    };
}
