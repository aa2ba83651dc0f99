#include "tasks/drivers/RestoreFromFilesDriver.h"

#include <ctime>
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
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RestoreFileOrder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "tasks/drivers/RowApplierCheck.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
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
    return FormatRunLog(format, {fileName}) + ". " +
           FormatRunLog("The chain lacks the file: %s.", {missing});
}

// A chain with a file that does not continue the file it follows: the record names both.
std::string NotContinuedText(const CBackupFileLink& link) {
    return FormatRunLog("The backup file %s does not continue the backup file %s: %s.",
                        {FileNamePart(link.File), FileNamePart(link.Followed), link.Why});
}

// One file of the run, in restore order. An archive is unpacked before anything runs, so that
// every file of the chain is known whole first; its folder goes once it is restored (or with
// the run).
struct CRunFile {
    CSourceFileItem Item;
    std::unique_ptr<CUnpackFolder> Unpacked;
    std::vector<std::string> Parts;  // the archive's SQL files, in restore order
};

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
    // made checked for its closing line: nothing runs from a chain with a file cut short.
    int CollectFiles(std::vector<CRunFile>& files);
    int UnpackArchive(CRunFile& file);
    // kGoOn, or the run's failure when `path` is a backup file cut short (`name` in the record).
    int CheckComplete(const std::string& path, const std::string& name);
    // Makes the sink and the statement runner for `fileCount` files.
    void PrepareSink(size_t fileCount, const CSystemOptions& options);
    int RestoreArchive(CRunFile& file);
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
    if (CheckBackupFileComplete(path) != kBackupFileIncomplete)
        return kGoOn;  // complete, not ours, or for the split to report as unreadable
    run_.Error(FormatRunLog("The backup file is incomplete: %s", {name}));
    return Fail(kFailedToRestore);
}

int CRestoreRun::CollectFiles(std::vector<CRunFile>& files) {
    run_.General("Collecting information from the files.");
    CRestoreFileOrder order = OrderRestoreFiles(run_.Task().SoureBackupList);
    if (order.Result == kAddFileChainBroken)
        return Fail(UncompleteChainText("The incremental/differential backup is uncomplete: %s",
                                        order.Failed->FileName, ShortenPath(order.MissingFile)));
    if (order.Result == kAddFileNotContinued)
        return Fail(NotContinuedText(order.BrokenLink));
    if (order.Result < 0)
        return Fail(FormatRunLog("Faild to collect information from the file: %s",
                                 {order.Failed->FileName}));
    files.clear();
    for (CSourceFileItem& item : order.Files) {
        files.emplace_back();
        files.back().Item = std::move(item);
    }
    for (CRunFile& file : files) {
        if (Stopped())
            return run_.Stop();
        int rc = IsArchive(file.Item.Type) ? UnpackArchive(file) : kGoOn;
        if (rc == kGoOn && !IsArchive(file.Item.Type))
            rc = CheckComplete(file.Item.FullPath, file.Item.FileName);
        for (size_t j = 0; rc == kGoOn && j < file.Parts.size(); ++j)
            rc = CheckComplete(file.Parts[j],
                               file.Item.FileName + "/" + FileNamePart(file.Parts[j]));
        if (rc != kGoOn)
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

int CRestoreRun::UnpackArchive(CRunFile& file) {
    file.Unpacked = std::make_unique<CUnpackFolder>();
    CUnpackFolder& folder = *file.Unpacked;
    if (folder.Create(tempRoot_, static_cast<int64_t>(std::time(nullptr))) != kUnpackDone)
        return Fail(
            FormatRunLog("Failed to create temporary file for uncompressing the file \"%s\"!",
                         {file.Item.FileName}));
    if (folder.Unpack(file.Item, tempRoot_, run_.StopToken()) != kUnpackDone) {
        if (Stopped())
            return run_.Stop();
        return Fail(FormatRunLog("Failed to uncompress the file \"%s\"!", {file.Item.FileName}));
    }

    // Only the .sql files at the archive's top level are restored (the analysis of the restore
    // pages reads the same ones): an archive without one would restore nothing and pass for a
    // restore.
    const std::vector<std::string> sqlFiles = folder.SqlFiles();
    if (sqlFiles.empty())
        return Fail(
            FormatRunLog("No .sql file was found at the top level of the compressed file: %s",
                         {file.Item.FileName}));
    CBackupFileSet inner;
    for (const std::string& path : sqlFiles) {
        const int rc = inner.AddFile(path, 0, nullptr, "");
        if (rc == kAddFileChainBroken)
            return Fail(UncompleteChainText(
                "The incremental/differential backup is uncomplete in the compress file: %s",
                file.Item.FileName, FileNamePart(inner.MissingFile)));
        if (rc == kAddFileNotContinued)
            return Fail(NotContinuedText(inner.BrokenLink));
        if (rc < 0)
            return Fail(
                FormatRunLog("Faild to collect information from the item in the compress file: %s",
                             {file.Item.FileName}));
    }
    inner.GetFilePaths(file.Parts);
    return kGoOn;
}

int CRestoreRun::RestoreArchive(CRunFile& file) {
    sink_.PartCount = static_cast<int32_t>(file.Parts.size());
    for (size_t j = 0; j < file.Parts.size(); ++j) {
        sink_.PartIndex = static_cast<int32_t>(j);
        sink_.TwoStep = 0;
        int rc = SplitOne(file.Parts[j], FileNamePart(file.Parts[j]));
        // Each file's last statements run before the next file is split: splitting a file
        // starts with an empty parser, which would drop them.
        if (rc == kGoOn)
            rc = ExecuteRest();
        if (rc != kGoOn)
            return rc;
    }
    file.Unpacked.reset();  // restored: its folder goes now
    return kGoOn;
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
        sink_.PartCount = 0;  // an archive before this file set its own
        sink_.PartIndex = 0;
        if (Stopped())
            return run_.Stop();
        run_.General(FormatRunLog("Restoring... %s", {file.FileName}));
        rc = IsArchive(file.Type) ? RestoreArchive(files[i])
                                  : SplitOne(file.FullPath, file.FileName);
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
