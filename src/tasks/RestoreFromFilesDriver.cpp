/*
 * Restores one task's SQL, ZIP and gzip backups into a MySQL server over a single connection. Run
 * connects, runs the optional script before, applies server settings, collects the source files
 * and takes them one at a time; the script after comes last. The parser splits a file while the
 * sink executes full batches, and ExecuteRest then sends what is left, both through the same
 * session. A step returns kGoOn, or a final task result that Run hands straight back, so a stop or
 * a failure ends the whole run.
 */
#include "tasks/RestoreFromFilesDriver.h"

#include <ctime>
#include <string>
#include <vector>

#include "datafiles/DataFolder.h"
#include "engine/BackupFileSet.h"
#include "engine/MySQLSession.h"
#include "engine/SqlScriptParser.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "tasks/EngineSinks.h"
#include "tasks/RestoreFromFilesUnpack.h"
#include "tasks/TaskLog.h"
#include "tasks/TaskScripts.h"

namespace {

// Not a TaskRunResult: the step went well and the run goes on.
constexpr int kGoOn = 1;

// These types are unpacked into a temporary folder first; any other type is split directly as SQL
// text.
bool IsArchive(int32_t type) {
    return type == kSourceZipOpens || type == kSourceZipLocked || type == kSourceGzFile;
}

// State of one run, used once. It keeps references to the caller's error text, item and run, which
// must outlive it, and it registers the address of its own session with the run, so it must not be
// copied.
class CRestoreRun {
  public:
    CRestoreRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run)
        : errorText_(errorText), item_(item), run_(run) {
        // The run works on its own copy of the task, so the server, the file list and the script
        // flags stay the same from start to end. ExecuteScriptStatements reads its selection from
        // the item instead.
        task_ = item.WithTask([](const CTaskRecord& t) { return t; });
        log_.LogID = item.LogKey.load();
        log_.CurrentTaskID = task_.ID;
    }
    // Covers the ways out that have not closed the session, such as an exception. After Cancel or
    // Fail this is a second CloseSession, so closing must stay repeatable.
    ~CRestoreRun() { CloseSession(); }
    CRestoreRun(const CRestoreRun&) = delete;
    CRestoreRun& operator=(const CRestoreRun&) = delete;

    int Run();

  private:
    void Error(const std::string& text) { errorText_ += AddTaskLog(log_, kLogError, text); }
    void General(const std::string& text) { AddTaskLog(log_, kLogGeneral, text); }
    bool Stopped() const { return run_.StopRequested(); }
    // The session leaves the run before it closes, so a stop never cuts a closed session.
    void CloseSession() {
        run_.SetActiveSession(nullptr);
        session_.Close();
    }
    int Cancel() {
        CloseSession();
        General("User cancel.");
        return kTaskRunCancelled;
    }
    // The session is closed before the text is logged, so a caller that wants the server's error
    // must read it first, as Connect does.
    int Fail(const std::string& text) {
        CloseSession();
        Error(text);
        return kTaskRunFailed;
    }

    // These steps close the session themselves before they return anything but kGoOn, so the
    // caller has only to pass the result on.
    int Connect();
    int ApplyServerSettings();
    int CollectFiles(std::vector<CSourceFileItem>& files);
    int RestoreArchive(const CSourceFileItem& file);
    // Splits one SQL file through the sink, which executes full batches as they complete.
    int SplitOne(const std::string& path);
    // Executes what the parser still holds.
    int ExecuteRest();

    std::string& errorText_;
    CTaskListItem& item_;
    CTaskWorkerParam& run_;
    CTaskRecord task_;
    CLogRecord log_;
    CMySQLSession session_;
    CSqlScriptParser parser_;
    CRestoreFormFileCallBack sink_;
    int64_t chunkBytes_ = 0;
    // Parent of the unpack folders; set by Run before the first archive is opened.
    std::string tempRoot_;
};

int CRestoreRun::Connect() {
    General(
        FormatRunLog("Connecting to the destination MySQL server (%s:%d)... ",
                     {task_.DestinationServer.Host, std::to_string(task_.DestinationServer.Port)}));
    if (Stopped())
        return Cancel();
    // The charset choice is resolved in a copy, which leaves the connection block in task_ as it
    // was stored.
    CConnectionBlock settings = task_.DestinationServer;
    settings.ResolveCharsetChoice();
    // Fragments are checked row by row: an UPDATE counts the rows it found.
    session_.Connector.FoundRows = 1;
    if (session_.Open(settings) != 0) {
        // A stop can make the connect fail too, so it is checked first and reported as a cancel,
        // not as a connection error.
        if (Stopped())
            return Cancel();
        std::string why;
        session_.GetErrorText(why);
        return Fail(FormatRunLog("Failed to connect to the MySQL server! Error NO. %d \"%s\".",
                                 {std::to_string(session_.GetErrorNumber()), why}));
    }
    // Registered only once it is open; a stop raised earlier had no session to act on, which is
    // why the stop is looked at again right after.
    run_.SetActiveSession(&session_);
    run_.CancelActiveSession();  // a stop that came while connecting
    std::string version;
    session_.Dumper.GetServerVersion(version);
    General(
        FormatRunLog("Successfully connected to the MySQL server. MySQL version: %s.", {version}));
    if (Stopped())
        return Cancel();
    return kGoOn;
}

int CRestoreRun::ApplyServerSettings() {
    const CDumpAdvancedSettings& advanced = task_.BackupOptions.AdvancedSettings;
    // Tells whether the run must end, not whether the call failed: with ContinueEvenIfError set,
    // the error is logged and the result is still false.
    const auto failed = [&](int rc) {
        if (rc == 0)
            return false;
        Error("Failed to set MySQL server!");
        return advanced.ContinueEvenIfError == 0;
    };
    if (advanced.SetNetBuffer != 0 &&
        failed(session_.Dumper.SetGlobalNetBufferLength(advanced.NetBufferLength))) {
        // Fail is not used here because the lambda has already logged the error.
        CloseSession();
        return kTaskRunFailed;
    }
    if (advanced.SetMaxPacket != 0 &&
        failed(session_.Dumper.SetGlobalMaxAllowedPacket(advanced.MaxPacketSize))) {
        CloseSession();
        return kTaskRunFailed;
    }
    return kGoOn;
}

// Feeds the whole list to the set and takes the files back from it, so the set decides what is
// restored and in which order. One bad file ends the run here, before a statement of any source
// file has been executed.
int CRestoreRun::CollectFiles(std::vector<CSourceFileItem>& files) {
    General("Collecting information from the files.");
    CBackupFileSet set;
    for (const CSourceFileItem& file : task_.SoureBackupList) {
        const int rc = set.AddFile(file.FullPath, 0, &file, "");
        // Tested ahead of the general negative codes so that a broken chain gets its own message.
        if (rc == kAddFileChainBroken)
            return Fail(FormatRunLog("The incremental/differential backup is uncomplete: %s",
                                     {file.FileName}));
        if (rc < 0)
            return Fail(
                FormatRunLog("Faild to collect information from the file: %s", {file.FileName}));
    }
    set.GetSourceFileItems(files);
    return kGoOn;
}

int CRestoreRun::SplitOne(const std::string& path) {
    if (parser_.SplitFile(path, &sink_, chunkBytes_) >= 0)
        return kGoOn;
    // The split ended midway, so what the parser still holds is dropped, not executed.
    parser_.ResetObjectTree();
    // The stop may have been noticed by the sink or only by the run; either one makes this a
    // cancel instead of a failure.
    if (sink_.Cancelled != 0 || Stopped())
        return Cancel();
    return Fail("Failed to Restore.");
}

// Turns the script result into a step result. With ContinueEvenIfError set, failed statements
// still end in kGoOn, so it means the work is finished, not that each statement succeeded.
int CRestoreRun::ExecuteRest() {
    const int rc = ExecuteScriptStatements(errorText_, item_, parser_, session_, log_);
    if (rc == kScriptCancelled) {
        parser_.ResetObjectTree();
        return Cancel();
    }
    if (rc == kScriptStatementFailed) {
        parser_.ResetObjectTree();
        return Fail("Failed to Restore.");
    }
    return kGoOn;
}

// Unpacks the archive and restores its SQL files as parts of one source file: three files give
// PartCount 3 and PartIndex 0, 1 and 2.
int CRestoreRun::RestoreArchive(const CSourceFileItem& file) {
    // Removed on every way out, also after a failed split or a stop.
    CUnpackFolder folder;
    if (folder.Create(tempRoot_, static_cast<int64_t>(std::time(nullptr))) != 0)
        return Fail(FormatRunLog(
            "Failed to create temporary file for uncompressing the file \"%s\"!", {file.FileName}));
    if (folder.Unpack(file, tempRoot_, run_.StopToken()) != 0) {
        if (Stopped())
            return Cancel();
        return Fail(FormatRunLog("Failed to uncompress the file \"%s\"!", {file.FileName}));
    }

    // A set of its own: backup chains are checked among the files of this archive, apart from the
    // outer list.
    CBackupFileSet inner;
    for (const std::string& path : folder.SqlFiles()) {
        const int rc = inner.AddFile(path, 0, nullptr, "");
        if (rc == kAddFileChainBroken)
            return Fail(FormatRunLog(
                "The incremental/differential backup is uncomplete in the compress file: %s",
                {file.FileName}));
        if (rc < 0)
            return Fail(
                FormatRunLog("Faild to collect information from the item in the compress file: %s",
                             {file.FileName}));
    }
    std::vector<std::string> paths;
    inner.GetFilePaths(paths);
    sink_.PartCount = static_cast<int32_t>(paths.size());
    for (size_t j = 0; j < paths.size(); ++j) {
        sink_.PartIndex = static_cast<int32_t>(j);
        sink_.TwoStep = 0;
        int rc = SplitOne(paths[j]);
        // Each file's last statements run before the next file is split: splitting a file
        // starts with an empty parser, which would drop them.
        if (rc == kGoOn)
            rc = ExecuteRest();
        if (rc != kGoOn)
            return rc;
    }
    return kGoOn;
}

int CRestoreRun::Run() {
    errorText_.clear();
    // One snapshot fixes the buffer and batch sizes for all files, even if the options change
    // during the run.
    const CSystemOptions options = g_SystemOptions.Snapshot();
    chunkBytes_ = options.FileBuffSize;
    const std::string dataFolder = g_DataFolder.Get();
    // Without a data folder the root stays empty instead of becoming the bare temp folder name.
    tempRoot_ = dataFolder.empty() ? std::string() : dataFolder + kTempFolderName;

    int rc = Connect();
    if (rc != kGoOn)
        return rc;
    // Failed statements of this script are logged but do not end the run; only a stop does.
    if (task_.UseSQLCmd != 0 && task_.UseSQLCmdBegin != 0 &&
        RunBeforeScript(task_.SQLCmdBegin, errorText_, session_, log_, run_.StopToken()) ==
            kScriptCancelled)
        return Cancel();
    rc = ApplyServerSettings();
    if (rc != kGoOn)
        return rc;

    std::vector<CSourceFileItem> files;
    rc = CollectFiles(files);
    if (rc != kGoOn)
        return rc;
    std::string tail;
    parser_.Reset(tail);
    // The sink gets the same parser, session and error text that ExecuteRest uses, so batches and
    // leftovers reach the server in file order.
    sink_.Init(&log_, &item_, &errorText_, &parser_, &session_);
    sink_.FileCount = static_cast<int32_t>(files.size());
    // With buffer mode on and HowmanyRecordsInBuffer at 500 the batch size is 500; with it off the
    // size is 0.
    sink_.BatchSize = options.UseBufferMode != 0 ? options.HowmanyRecordsInBuffer : 0;

    General(FormatRunLog("Restoring MySQL databases from SQL/ZIP/GZIP files: %d files",
                         {std::to_string(files.size())}));
    for (size_t i = 0; i < files.size(); ++i) {
        const CSourceFileItem& file = files[i];
        sink_.FileIndex = static_cast<int32_t>(i);
        sink_.TwoStep = 0;
        sink_.PartCount = 0;  // an archive before this file set its own
        sink_.PartIndex = 0;
        if (Stopped())
            return Cancel();
        General(FormatRunLog("Restoring... %s", {file.FileName}));
        rc = IsArchive(file.Type) ? RestoreArchive(file) : SplitOne(file.FullPath);
        // Needed for a plain file, whose last statements may not have filled a batch. After an
        // archive it finds no complete statement, as each part has already been finished.
        if (rc == kGoOn)
            rc = ExecuteRest();
        if (rc != kGoOn)
            return rc;
    }

    parser_.ResetObjectTree();
    // Reached only after all files went through, so a failed or cancelled restore skips this
    // script. A stop during it still makes the run count as cancelled, although the files are
    // restored.
    if (task_.UseSQLCmd != 0 && task_.UseSQLCmdEnd != 0 &&
        RunAfterScript(task_.SQLCmdEnd, errorText_, session_, log_, run_.StopToken()) ==
            kScriptCancelled)
        return Cancel();
    CloseSession();
    // Success does not mean an empty errorText_: errors that were tolerated on the way remain in
    // it.
    return kTaskRunSucceeded;
}

}  // namespace

// The run object lives only for this call, and its destructor releases the session. Earlier
// content of errorText is cleared by Run.
int RestoreFromFilesTask(std::string& errorText, CTaskHost& /*host*/, CTaskListItem& item,
                         CTaskWorkerParam& run) {
    CRestoreRun restore(errorText, item, run);
    return restore.Run();
}

// Same task with the parameters in another order; the result passes through unchanged.
int RestoreFromFilesDriver(CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                           std::string& errorText) {
    return RestoreFromFilesTask(errorText, host, item, run);
}
