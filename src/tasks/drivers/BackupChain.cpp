#include "tasks/drivers/BackupChain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/TimeHelpers.h"
#include "platform/PartialFile.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

// The chain has made as many fragments as the task allows before a new full backup.
bool FragmentsUsedUp(const CBackupHistoryRecord& last, const CBackupObjectsBlock& objects) {
    const int32_t type = objects.BackupType;
    if (type == kBackupIncremental)
        return objects.OnlyFirstFullBackupByIncremental == 0 &&
               last.BackupTimes > objects.FullBackupTimesByIncremental;
    if (type == kBackupDifferential)
        return objects.OnlyFirstFullBackupByDifferential == 0 &&
               last.BackupTimes > objects.FullBackupTimesByDifferential;
    return false;
}

}  // namespace

ChainRun FullRun(const CBackupObjectsBlock& objects) {
    return objects.BackupType == kBackupFull ? ChainRun::kFull : ChainRun::kChainStart;
}

ChainRun FileChainRun(const CBackupHistoryRecord* last, const CBackupObjectsBlock& objects,
                      const CBackupFilesBlock& files) {
    const int32_t type = objects.BackupType;
    if (last == nullptr || (type != kBackupIncremental && type != kBackupDifferential))
        return FullRun(objects);
    const bool plainZipNow = files.UseCompress == 1 && files.Compress.SelfExtracting == 0;
    if (last->BackupType != type || FragmentsUsedUp(*last, objects) || last->IsFinish == 1 ||
        (last->LastIsRealZip == 0 && plainZipNow))
        return FullRun(objects);
    return ChainRun::kFragment;
}

ChainRun CopyChainRun(const CBackupHistoryRecord* last, const CBackupObjectsBlock& objects) {
    if (objects.BackupType == kBackupFull || last == nullptr ||
        last->BackupType != objects.BackupType || last->BackupTimes == 0 ||
        FragmentsUsedUp(*last, objects) || last->IsFinish == 1)
        return FullRun(objects);
    return ChainRun::kFragment;
}

bool EndsOpenChain(ChainRun run, const CBackupHistoryRecord* last) {
    return run != ChainRun::kFragment && last != nullptr && last->IsFinish == 0;
}

int OpenTaskHistory(CTaskRecord& task, CTaskListItem& item, std::string& path, std::string& folder,
                    bool& assigned) {
    assigned = false;
    if (task.HistoryFilePath.empty()) {
        std::string relative;
        if (const int rc = GetHistoryIndexPath(task.ID, relative); rc != 0)
            return rc;
        task.HistoryFilePath = relative;
        item.WithTask([&](CTaskRecord& t) { t.HistoryFilePath = relative; });
        assigned = true;
    }
    path = g_DataFolder.Get() + kHistoryFolderName + task.HistoryFilePath;
    folder = path.substr(0, path.size() - std::string(kHistoryIndexFileName).size());
    return 0;
}

int SaveTaskHistoryPath(const CTaskRecord& task) {
    return UpdateTaskInFile(g_DataFolder.Get() + kTaskListFileName, task);
}

void StartChainHistory(CBackupHistoryRecord& history, int64_t serverTime,
                       const CBinlogPosition& snapshot) {
    history.ServerDate = serverTime;
    history.ServerLastDate = serverTime;
    int32_t hours = 0;
    GetTimeZoneHours(hours);
    history.TimeZone = hours;
    history.ServerDateLogFile = snapshot.File;
    history.ServerDateLogPosition = snapshot.Position;
    history.ServerDateLogCreated = snapshot.FileCreated;
    history.ServerDateLogServerId = snapshot.FileServerId;
    SetLastChainPosition(history, snapshot);
    // A transaction prepared before the snapshot is not in it: a new chain holds nothing back.
    history.ServerLastDateHeldLogFile.clear();
    history.ServerLastDateHeldLogPosition = 0;
    history.ServerLastDateHeldLogCreated = 0;
    history.ServerLastDateHeldLogServerId = 0;
}

namespace {

// Whether the journal's temporary file of `file` is still there to be put in place: a file
// under its temporary name that is the one the run left (the same size and modification time,
// where the journal keeps them). A file of a later run that took the same temporary name is
// not this journal's (never put in place by it), and the journal's own was put in place then.
// A name that cannot be looked at counts as there: nothing is taken as done unseen.
bool TemporaryLeft(const CPendingBackupFile& file) {
    uint64_t size = 0;
    int64_t modified = 0;
    if (const int error = PartialFileStamp(file.TemporaryPath, size, modified); error != 0)
        return error != ENOENT;
    return file.Modified == 0 || (size == file.Size && modified == file.Modified);
}

bool AnyTemporaryLeft(const CBackupHistoryRecord& history) {
    for (const CPendingBackupFile& file : history.PendingFiles) {
        if (TemporaryLeft(file))
            return true;
    }
    return false;
}

}  // namespace

bool FinishPendingFiles(CBackupHistoryRecord& history, std::string& missing,
                        std::vector<std::string>* failures) {
    // With no temporary file left, every file was put in place: one gone since was moved or
    // removed after its run, and the chain does not depend on where its files are now. Only
    // a journal with work left can have lost a file before it was in place.
    const bool workLeft = AnyTemporaryLeft(history);
    bool whole = true;
    for (const CPendingBackupFile& file : history.PendingFiles) {
        int error = 0;
        if (TemporaryLeft(file)) {
            error = FinishPartialFile(file.TemporaryPath, file.FinalPath);
        } else if (workLeft) {
            struct stat st {};
            error = ::lstat(file.FinalPath.c_str(), &st) == 0 ? 0 : ENOENT;
        }
        if (error == 0)
            continue;
        if (error != ENOENT && failures != nullptr)
            failures->push_back(
                BackupFileFailureText(kCreateFileFailedText, file.FinalPath, error));
        if (whole) {
            whole = false;
            missing = file.FinalPath;
        }
    }
    for (const std::string& old : history.PendingRemovals) {
        std::error_code ec;
        // One that is gone already is no matter.
        if (!std::filesystem::remove(old, ec) && ec && failures != nullptr)
            failures->push_back(BackupFileFailureText(kDeleteFileFailedText, old, ec.value()));
    }
    history.PendingFiles.clear();
    history.PendingRemovals.clear();
    return whole;
}

bool JournalSettled(const CBackupHistoryRecord& history) {
    return history.PendingRemovals.empty() && !AnyTemporaryLeft(history);
}

void EndChainFragment(CBackupHistoryRecord& history, int64_t end, bool succeeded,
                      const CBinlogRange& range) {
    history.ServerLastDate = end;
    if (!succeeded || range.End.Empty())
        return;
    SetLastChainPosition(history, range.End);
    history.ServerLastDateHeldLogFile = range.Held.File;
    history.ServerLastDateHeldLogPosition = range.Held.Position;
    history.ServerLastDateHeldLogCreated = range.Held.FileCreated;
    history.ServerLastDateHeldLogServerId = range.Held.FileServerId;
}

void SetLastChainPosition(CBackupHistoryRecord& history, const CBinlogPosition& position) {
    history.ServerLastDateLogFile = position.File;
    history.ServerLastDateLogPosition = position.Position;
    history.ServerLastDateLogCreated = position.FileCreated;
    history.ServerLastDateLogServerId = position.FileServerId;
}

CBinlogPosition ChainHeldPosition(const CBackupHistoryRecord& history) {
    CBinlogPosition p;
    p.File = history.ServerLastDateHeldLogFile;
    if (p.File.empty())
        return p;
    p.Position = history.ServerLastDateHeldLogPosition;
    p.FileCreated = history.ServerLastDateHeldLogCreated;
    p.FileServerId = history.ServerLastDateHeldLogServerId;
    return p;
}

CBinlogPosition ChainResumePosition(const CBackupHistoryRecord& history, bool fromFullBackup) {
    CBinlogPosition p;
    p.File = fromFullBackup ? history.ServerDateLogFile : history.ServerLastDateLogFile;
    if (p.File.empty())
        return p;
    p.Position = fromFullBackup ? history.ServerDateLogPosition : history.ServerLastDateLogPosition;
    p.FileCreated =
        fromFullBackup ? history.ServerDateLogCreated : history.ServerLastDateLogCreated;
    p.FileServerId =
        fromFullBackup ? history.ServerDateLogServerId : history.ServerLastDateLogServerId;
    return p;
}

ChainLog CheckChainLog(CDriverRun& run, CMySQLSession& source, const CBinlogPosition& resume,
                       const ChainResumeCheck& check, const CBinlogPosition& held) {
    if (LogBinaryLogOff(source, run.Log(), &run.ErrorText()))
        return ChainLog::kFailed;
    std::string why;
    int rc = check ? check(source, resume, why) : kResumeInLog;
    if (rc == kResumeInLog && !held.Empty() && check) {
        // The held XA transactions' events are in no file of the chain: without them, their
        // commit would replay changes that were never read.
        rc = check(source, held, why);
        if (rc == kResumeLogChanged) {
            run.Error(FormatRunLog(
                "The binary log of the MySQL server no longer holds the prepared XA "
                "transaction that the backup chain held back (%s): the run starts a new chain "
                "with a full backup.",
                {why}));
            return ChainLog::kNewChain;
        }
    }
    if (rc == kResumeInLog)
        return ChainLog::kGoesOn;
    if (rc == kResumeLogChanged) {
        run.Error(
            FormatRunLog("The binary log of the MySQL server is no longer the one the "
                         "backup chain read (%s): the run starts a new chain with a full "
                         "backup.",
                         {why}));
        return ChainLog::kNewChain;
    }
    // A lost connection is told as such, and alone.
    if (!LogConnectionLost(source, run.Log(), &run.ErrorText()))
        run.Error(FormatRunLog("Failed to read the binary log of the MySQL server: %s", {why}));
    return ChainLog::kFailed;
}

int FragmentCannotHold(CDriverRun& run, const std::string& event) {
    run.Error(
        FormatRunLog("The backup chain cannot hold an event of the binary log (%s): the run "
                     "starts a new chain with a full backup.",
                     {event}));
    return kStartNewChain;
}

void LogFragmentEnd(CDriverRun& run, const CBinlogRange& range) {
    const CBinlogPosition& end = range.End;
    if (!end.Empty())
        run.General(FormatRunLog("Read the binary log up to %s at %s.",
                                 {end.File, std::to_string(end.Position)}));
    for (const std::string& xa : range.HeldXa)
        run.Error(FormatRunLog(
            "The XA transaction %s is prepared and has not ended (XA COMMIT or XA ROLLBACK): "
            "its changes are held back, and the first run after its end backs them up.",
            {xa}));
}

std::string NewChainId() {
    std::random_device random;
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}
