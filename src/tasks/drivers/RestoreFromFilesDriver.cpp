#include "tasks/drivers/RestoreFromFilesDriver.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/DataFolder.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/FileHelpers.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "model/TextHelpers.h"
#include "platform/ArchiveLibrary.h"
#include "platform/TestHold.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RestoreFileOrder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "tasks/drivers/RowApplierCheck.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/BackupFileDigest.h"
#include "tasks/sinks/DatabaseSinks.h"
#include "tasks/sinks/StatementRunner.h"

namespace {

constexpr const char* kFailedToRestore = "Failed to Restore.";

bool IsArchive(int32_t type) {
    return type == kSourceZipOpens || type == kSourceZipLocked || type == kSourceGzFile;
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A chain that cannot be completed: the record that names the file given, and the file the
// chain lacks.
std::string UncompleteChainText(std::string_view format, const std::string& fileName,
                                const std::string& missing) {
    return FormatRunLog(format, {PrintableName(fileName)}) + ". " +
           FormatRunLog("The chain lacks the file: %s.", {PrintableName(missing)});
}

// A chain with a file that does not continue the file it follows: the record names both.
std::string NotContinuedText(const CBackupFileLink& link) {
    return FormatRunLog("The backup file %s does not continue the backup file %s: %s.",
                        {PrintableName(FileNamePart(link.File)),
                         PrintableName(FileNamePart(link.Followed)), link.Why});
}

// One file of the run, in restore order: the file it stands for (an archive's file stands for
// a file of that name beside the archive; its name in the records is the archive's and its
// own) and where it is read from.
struct CRunFile {
    CSourceFileItem Item;
    std::string ReadPath;
};

std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file that the file read from `readPath` (`name` in the records) sources, as the records
// name it: below that file's folder, by its path from there after the folder part of `name`
// (an archive's file so names the archive), else by its own path.
std::string SourcedFileName(const std::string& readPath, const std::string& name,
                            const std::string& sourced) {
    const std::string folder = FolderPart(readPath);
    if (!folder.empty() && sourced.starts_with(folder))
        return PrintableName(FolderPart(name) + sourced.substr(folder.size()));
    return PrintableName(sourced);
}

class CRestoreRun {
  public:
    CRestoreRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run)
        : run_(errorText, item, &run), connection_(&run) {}
    CRestoreRun(const CRestoreRun&) = delete;
    CRestoreRun& operator=(const CRestoreRun&) = delete;

    int Run();

  private:
    bool Stopped() const { return run_.Stopped(); }
    int Fail(const std::string& text) { return run_.Fail(text); }
    // A script run before or after the restore: kGoOn, or the run's end when it was stopped
    // or lost the connection.
    int RunScript(ScriptMoment moment) {
        return RunOwnScriptStep(run_, session_, moment, kFailedToRestore);
    }

    int Connect();
    int ApplyServerSettings();
    // The task's files in restore order, archives unpacked, each file the backup-file writer
    // made checked for its closing line and its digest: nothing runs from a chain with a file
    // cut short or changed.
    int CollectFiles(std::vector<CRunFile>& files);
    // Unpacks a picked archive: kGoOn with its SQL files in `held`, else the run's failure.
    int UnpackArchive(const CSourceFileItem& archive, std::vector<std::string>& held);
    // Unpacks `archive` into a folder kept for the run and notes the files it holds as files
    // of the archive's folder (UnpackedCopy). kUnpackDone with `held` its SQL files;
    // kUnpackFailed with `folderFailed` telling whether no folder could be made;
    // kUnpackTooLarge.
    int Unpack(const CSourceFileItem& archive, std::vector<std::string>& held, bool& folderFailed);
    // The error of an archive that Unpack's result `rc` did not unpack.
    std::string UncompressFailedText(const CSourceFileItem& archive, int rc) const;
    // Where the chain's file `path` is read from when an archive holds it: a picked archive's
    // file of that name, or the file that a compressed file of its name beside it holds
    // ("x.sql.gz", "x.sql.zip", "x.gz", "x.zip"), unpacked now. "" to read `path` itself.
    std::string UnpackedCopy(const std::string& path);
    // kGoOn, or the run's failure when `path` is a backup file cut short or whose content
    // differs from its digest, or a file that is not the writer's own and cannot be split
    // (CheckSplits); `name` in the record.
    int CheckComplete(const std::string& path, const std::string& name);
    // kGoOn when the file `path` splits as a script (CheckScriptFile), else the run's failure
    // naming the reason and `name`, or its stop.
    int CheckSplits(const std::string& path, const std::string& name);
    // Makes the sink and the statement runner for `fileCount` files.
    void PrepareSink(size_t fileCount, const CSystemOptions& options);
    // Splits one SQL file (`name` in the run's records) through the sink, which executes full
    // batches as they complete.
    int SplitOne(const std::string& path, const std::string& name);
    // Executes what the parser still holds.
    int ExecuteRest();

    CDriverRun run_;
    CRunSession connection_;
    CMySQLSession& session_ = connection_.Get();
    CSqlScriptParser parser_;
    CRestoreFormFileCallBack sink_;
    std::unique_ptr<CStatementRunner> runner_;
    int64_t chunkBytes_ = 0;
    std::string tempRoot_;
    // The archives unpacked for the run, and the files they hold by the path each stands for.
    std::vector<std::unique_ptr<CUnpackFolder>> unpacked_;
    std::map<std::string, std::string> unpackedFiles_;
    // The first table of the files whose rows go to the destination's row applier.
    std::string rowApplierTable_;
};

int CRestoreRun::Connect() {
    // Fragments are checked row by row: an UPDATE counts the rows it found.
    session_.Connector.FoundRows = 1;
    // The LOAD DATA statements of fragments load the files the fragments carry.
    session_.Connector.LoadData = &session_.LoadDataFiles;
    return ConnectRunSession(run_, connection_, run_.Task().DestinationServer,
                             ServerRole::kDestination);
}

int CRestoreRun::ApplyServerSettings() {
    const CDumpAdvancedSettings& advanced = run_.Task().BackupOptions.AdvancedSettings;
    const auto failed = [&](int rc) {
        if (rc == 0)
            return false;
        run_.Error("Failed to set MySQL server!");
        return advanced.ContinueEvenIfError == 0;
    };
    if (advanced.SetNetBuffer != 0 &&
        failed(session_.SetGlobalNetBufferLength(advanced.NetBufferLength)))
        return kTaskRunFailed;
    if (advanced.SetMaxPacket != 0 &&
        failed(session_.SetGlobalMaxAllowedPacket(advanced.MaxPacketSize)))
        return kTaskRunFailed;
    if (LogConnectionLost(session_, run_.Log(), &run_.ErrorText()))
        return Fail(kFailedToRestore);
    return kGoOn;
}

int CRestoreRun::CheckComplete(const std::string& path, const std::string& name) {
    if (rowApplierTable_.empty())
        rowApplierTable_ = ReadRowApplierTable(path);
    const int complete = CheckBackupFileComplete(path);
    if (complete == kBackupFileIncomplete) {
        run_.Error(FormatRunLog("The backup file is incomplete: %s", {name}));
        return Fail(kFailedToRestore);
    }
    // Not ours (or unreadable): split once before anything runs.
    if (complete != kBackupFileComplete)
        return CheckSplits(path, name);
    // The closing line tells only a file cut at its end: the digest tells one cut inside,
    // edited, or short of a transaction.
    const int digest = CheckBackupFileDigest(path);
    if (digest == kDigestMismatch) {
        run_.Error(
            FormatRunLog("The backup file %s was changed after it was written: its content "
                         "does not match the digest on its last lines (cut, edited or "
                         "damaged).",
                         {name}));
        return Fail(kFailedToRestore);
    }
    if (digest == kDigestUnreadable) {
        run_.Error(FormatRunLog("Faild to collect information from the file: %s", {name}));
        return Fail(kFailedToRestore);
    }
    // A file of an earlier build, without a digest, is split once like any other; a file that
    // matches its digest is the writer's own text, which splits.
    return digest == kDigestMatches ? kGoOn : CheckSplits(path, name);
}

int CRestoreRun::CheckSplits(const std::string& path, const std::string& name) {
    const char* refusal = nullptr;
    std::string sourced;
    switch (CheckScriptFile(
        path, chunkBytes_, [this] { return Stopped(); }, sourced)) {
        case kScriptFileSplits:
            return kGoOn;
        case kScriptFileStopped:
            return run_.Stop();
        case kScriptFileNotSqlText:
            refusal = "The file is not an SQL script: %s";
            break;
        case kScriptFileCut:
            refusal = "The backup file is incomplete: %s";
            break;
        case kScriptFileNoStatement:
            refusal = "No SQL statement was found in the file: %s";
            break;
        default:
            refusal = "Faild to collect information from the file: %s";
            break;
    }
    // A file it sources is named as well: the fault is that file's.
    run_.Error(FormatRunLog(refusal, {name}) +
               (sourced.empty() ? std::string()
                                : FormatRunLog(", in the file it sources: %s",
                                               {SourcedFileName(path, name, sourced)})));
    return Fail(kFailedToRestore);
}

int CRestoreRun::CollectFiles(std::vector<CRunFile>& files) {
    run_.General("Collecting information from the files.");
    // Where a read of a file could wait on the system and never on the run's stop.
    HoldForTest("restore-reading-files");
    // Archives are unpacked first, and each file they hold takes the archive's place as a file
    // of the archive's folder: a chain whose files were compressed one by one, all or some, is
    // ordered and checked as the chain of plain files it holds.
    std::vector<CSourceFileItem> picked;
    for (const CSourceFileItem& item : run_.Task().SoureBackupList) {
        if (Stopped())
            return run_.Stop();
        if (!IsArchive(item.Type)) {
            picked.push_back(item);
            continue;
        }
        std::vector<std::string> held;
        if (const int rc = UnpackArchive(item, held); rc != kGoOn)
            return rc;
        for (const std::string& path : held) {
            CSourceFileItem inner;
            inner.FullPath = FolderPart(item.FullPath) + FileNamePart(path);
            // Two archives of one folder holding files of one name: each stays its own.
            if (unpackedFiles_.at(inner.FullPath) != path) {
                inner.FullPath = item.FullPath + "/" + FileNamePart(path);
                unpackedFiles_[inner.FullPath] = path;
            }
            inner.FileName = item.FileName + "/" + FileNamePart(path);
            inner.Type = kSourceSqlFile;
            picked.push_back(std::move(inner));
        }
    }
    CRestoreFileOrder order =
        OrderRestoreFiles(picked, [this](const std::string& path) { return UnpackedCopy(path); });
    if (Stopped())
        return run_.Stop();
    if (order.Result == kAddFileChainBroken)
        return Fail(UncompleteChainText("The incremental/differential backup is uncomplete: %s",
                                        order.Failed->FileName, ShortenPath(order.MissingFile)));
    if (order.Result == kAddFileNotContinued)
        return Fail(NotContinuedText(order.BrokenLink));
    if (order.Result < 0)
        return Fail(FormatRunLog("Faild to collect information from the file: %s",
                                 {PrintableName(order.Failed->FileName)}));
    files.clear();
    for (CSourceFileItem& item : order.Files) {
        const auto copy = unpackedFiles_.find(item.FullPath);
        std::string readPath = copy == unpackedFiles_.end() ? item.FullPath : copy->second;
        files.push_back({std::move(item), std::move(readPath)});
    }
    for (const CRunFile& file : files) {
        if (Stopped())
            return run_.Stop();
        if (const int rc = CheckComplete(file.ReadPath, PrintableName(file.Item.FileName));
            rc != kGoOn)
            return rc;
    }
    return kGoOn;
}

int CRestoreRun::SplitOne(const std::string& path, const std::string& name) {
    sink_.FileStatements = 0;
    sink_.NotSqlText = 0;
    const int rc = parser_.SplitFile(path, &sink_, chunkBytes_);
    // What the reader completed before it stopped has run, as if each statement had run the
    // moment it was read; a failure among them ends the run first.
    if (sink_.Cancelled == 0 && !Stopped()) {
        const int flushed = runner_->Flush();
        if (flushed == kScriptCancelled) {
            parser_.ResetObjectTree();
            return run_.Stop();
        }
        if (flushed != kScriptDone) {
            parser_.ResetObjectTree();
            return Fail(kFailedToRestore);
        }
    }
    if (rc == kSplitFileNotSqlText)
        sink_.NotSqlText = 1;
    if (sink_.NotSqlText != 0) {
        parser_.ResetObjectTree();
        run_.Error(FormatRunLog("The file is not an SQL script: %s", {name}));
        return Fail(kFailedToRestore);
    }
    if (rc < 0) {
        parser_.ResetObjectTree();
        if (sink_.Cancelled != 0 || Stopped())
            return run_.Stop();
        return Fail(kFailedToRestore);
    }
    // A text that ends inside a quoted string, a quoted name or a comment was cut short; a
    // last statement that only lacks its delimiter runs.
    if (parser_.CompletePendingStatement() == kPendingCut) {
        parser_.ResetObjectTree();
        run_.Error(FormatRunLog("The backup file is incomplete: %s", {name}));
        return Fail(kFailedToRestore);
    }
    // A file that is not empty yet holds no statement is no backup (base64 text, a file of
    // another kind): restoring "nothing" from it would pass for success.
    if (sink_.FileStatements == 0) {
        parser_.ResetObjectTree();
        run_.Error(FormatRunLog("No SQL statement was found in the file: %s", {name}));
        return Fail(kFailedToRestore);
    }
    return kGoOn;
}

int CRestoreRun::ExecuteRest() {
    int rc = ExecuteScriptStatements(run_.ErrorText(), run_.Item(), parser_, session_, run_.Log(),
                                     runner_.get());
    if (rc == kScriptDone)
        rc = runner_->Flush();
    if (rc == kScriptCancelled) {
        parser_.ResetObjectTree();
        return run_.Stop();
    }
    if (rc == kScriptStatementFailed || rc == kScriptConnectionLost) {
        parser_.ResetObjectTree();
        return Fail(kFailedToRestore);
    }
    return kGoOn;
}

int CRestoreRun::Unpack(const CSourceFileItem& archive, std::vector<std::string>& held,
                        bool& folderFailed) {
    auto folder = std::make_unique<CUnpackFolder>();
    folderFailed =
        folder->Create(tempRoot_, static_cast<int64_t>(std::time(nullptr))) != kUnpackDone;
    const int rc = folderFailed ? kUnpackFailed : folder->Unpack(archive, run_.StopToken());
    if (rc != kUnpackDone) {
        // The archive library is loaded on first use: when it is missing, the log says so
        // before the failure it causes.
        if (std::string why; !folderFailed && !LoadArchiveLibrary(why))
            run_.Error(why);
        return rc;
    }
    held = folder->SqlFiles();
    for (const std::string& path : held)
        unpackedFiles_.emplace(FolderPart(archive.FullPath) + FileNamePart(path), path);
    unpacked_.push_back(std::move(folder));
    return kUnpackDone;
}

std::string CRestoreRun::UncompressFailedText(const CSourceFileItem& archive, int rc) const {
    std::string text =
        FormatRunLog("Failed to uncompress the file \"%s\"!", {PrintableName(archive.FileName)});
    if (rc == kUnpackTooLarge)
        text += FormatRunLog(
            " Its content is larger than the free space of the folder it is unpacked into (%s); "
            "nothing of it was kept.",
            {PrintableName(tempRoot_)});
    return text;
}

int CRestoreRun::UnpackArchive(const CSourceFileItem& archive, std::vector<std::string>& held) {
    bool folderFailed = false;
    if (const int rc = Unpack(archive, held, folderFailed); rc != kUnpackDone) {
        if (folderFailed)
            return Fail(
                FormatRunLog("Failed to create temporary file for uncompressing the file \"%s\"!",
                             {PrintableName(archive.FileName)}));
        if (Stopped())
            return run_.Stop();
        return Fail(UncompressFailedText(archive, rc));
    }
    // Only the .sql files at the archive's top level are restored (the analysis of the restore
    // pages reads the same ones): an archive without one would restore nothing and pass for a
    // restore.
    if (held.empty())
        return Fail(
            FormatRunLog("No .sql file was found at the top level of the compressed file: %s",
                         {PrintableName(archive.FileName)}));
    return kGoOn;
}

std::string CRestoreRun::UnpackedCopy(const std::string& path) {
    if (const auto copy = unpackedFiles_.find(path); copy != unpackedFiles_.end())
        return copy->second;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || Stopped())
        return {};
    const std::string stem = IsSqlFileName(path) ? path.substr(0, path.size() - 4) : path;
    for (const std::string& candidate :
         {path + ".gz", path + ".zip", stem + ".gz", stem + ".zip"}) {
        if (!std::filesystem::is_regular_file(candidate, ec))
            continue;
        CSourceFileItem archive;
        DetectBackupFileKind(candidate, archive);
        std::vector<std::string> held;
        bool folderFailed = false;
        const int rc =
            IsArchive(archive.Type) ? Unpack(archive, held, folderFailed) : kUnpackFailed;
        if (rc != kUnpackDone) {
            run_.Error(UncompressFailedText(archive, rc));
            continue;
        }
        if (const auto copy = unpackedFiles_.find(path); copy != unpackedFiles_.end())
            return copy->second;
    }
    return {};
}

void CRestoreRun::PrepareSink(size_t fileCount, const CSystemOptions& options) {
    std::string tail;
    parser_.Reset(tail);
    sink_.Init(&run_.Log(), &run_.Item(), &run_.ErrorText(), &parser_, &session_);
    runner_ = std::make_unique<CStatementRunner>(
        session_, &run_.Log(), &run_.ErrorText(),
        run_.Task().BackupOptions.AdvancedSettings.ContinueEvenIfError != 0, options.Delay,
        [this] { return Stopped(); });
    sink_.Runner = runner_.get();
    sink_.FileCount = static_cast<int32_t>(fileCount);
    sink_.BatchSize = options.UseBufferMode != 0 ? options.HowmanyRecordsInBuffer : 0;
}

int CRestoreRun::Run() {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    chunkBytes_ = options.FileBuffSize;
    const std::string dataFolder = g_DataFolder.Get();
    tempRoot_ = dataFolder.empty() ? std::string() : dataFolder + kTempFolderName;

    // The files are known whole, their chain checked and archives unpacked, before anything
    // runs on the destination, the task's own script included: a chain refused after a script
    // that clears the destination would leave it with nothing.
    std::vector<CRunFile> files;
    int rc = Connect();
    if (rc == kGoOn)
        rc = CollectFiles(files);
    if (rc == kGoOn && !rowApplierTable_.empty())
        rc = CheckRowApplier(run_, session_, rowApplierTable_);
    if (rc == kGoOn)
        rc = RunScript(ScriptMoment::kBefore);
    if (rc == kGoOn)
        rc = ApplyServerSettings();
    if (rc != kGoOn)
        return rc;
    PrepareSink(files.size(), options);

    run_.General(FormatRunLog("Restoring MySQL databases from SQL/ZIP/GZIP files: %d files",
                              {std::to_string(files.size())}));
    for (size_t i = 0; i < files.size(); ++i) {
        const CSourceFileItem& file = files[i].Item;
        sink_.FileIndex = static_cast<int32_t>(i);
        sink_.TwoStep = 0;
        sink_.PartCount = 0;
        sink_.PartIndex = 0;
        if (Stopped())
            return run_.Stop();
        // Names come from archives and folders: a line feed in one must not forge a record.
        const std::string shown = PrintableName(file.FileName);
        run_.General(FormatRunLog("Restoring... %s", {shown}));
        rc = SplitOne(files[i].ReadPath, shown);
        if (rc == kGoOn)
            rc = ExecuteRest();
        if (rc != kGoOn)
            return rc;
    }

    // A selection that names what no file holds restored nothing of it: say so.
    if (run_.Task().NotUseAllSoureFile != 0) {
        for (const std::string& entry :
             SelectionEntriesNotFound(parser_, run_.Task().BackupOptions))
            run_.Error(
                FormatRunLog("Nothing in the backup files matches the selected %s.", {entry}));
    }
    parser_.ResetObjectTree();
    // The script after the restore runs its statements one at a time, as typed.
    if (runner_->Finish() == kScriptConnectionLost)
        return Fail(kFailedToRestore);
    if ((rc = RunScript(ScriptMoment::kAfter)) != kGoOn)
        return rc;
    connection_.Close();
    return kTaskRunSucceeded;
}

}  // namespace

int RestoreFromFilesTask(std::string& errorText, CTaskHost& /*host*/, CTaskListItem& item,
                         CTaskWorkerParam& run) {
    CRestoreRun restore(errorText, item, run);
    return restore.Run();
}

int RestoreFromFilesDriver(CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                           std::string& errorText) {
    return RestoreFromFilesTask(errorText, host, item, run);
}
