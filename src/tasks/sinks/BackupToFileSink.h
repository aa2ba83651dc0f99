#pragma once
// The sink of a backup to SQL files: writes the engine's SQL texts into backup files, each
// opened with a comment header that lets a restore find the file's kind and chain the
// incremental and differential fragments to their full backup. It names the files from a
// template, opens and closes them when the engine says so (events 20 and 21), buffers
// statements, throttles, filters the statements of fragments by the task's selection,
// remembers every file it wrote and deletes them all when the run fails.
//
// Header layout (each line ended by the sink's line end; restore reads lines 8, 10, 12, 14):
//   0 "-- Brisklyn 5.8"      2 "-- Host: host:port"       4 "-- MySQL Server Version: ..."
//   6 "-- <the backup's local time>"  8 the kind          10 "-- Time Code: YYYYMMDDhhmmss"
//   12 "-- Behind Time Code: ..."  14 "-- Behind File: ..." (a further file of a full backup:
//   the file written before it)  16 "-- ----...", odd lines "--"; then "-- Backup Chain: ..."
//   when ChainId is set and, in a fragment, "-- Log Start: ..." when LogStart is known.
// The last line of a complete file: "-- End of the backup file", after "-- Log End: ..." once
// the engine told where in the binary log the output reaches and after "-- Content SHA-256:
// ...", the digest of every byte above it, taken as the file is written
// (engine/dump/BackupFileHeader.h).
//
// A file is written under a temporary name in its folder and takes its final name only when
// the run is through (CommitWrittenFiles), replacing a file of that name (an earlier run's
// backup under a name that repeats): a run that fails, is stopped or is killed leaves no file
// under a final name and the earlier file as it was, and two writers never share a temporary
// file.
//
// Backup files are their owner's alone (mode 0600, CPartialFile), and so are the folders a
// run makes for them (kBackupFolderMode), whatever the umask: each holds the whole data of
// what it backs up.
//
// Thread safety: one sink belongs to one run on the task's worker thread.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "model/LogRecords.h"
#include "model/SelectionRecords.h"
#include "model/TaskItemList.h"
#include "model/TaskRecord.h"
#include "platform/PartialFile.h"
#include "tasks/sinks/BackupFileDigest.h"
#include "tasks/sinks/SelectionFilter.h"

inline constexpr mode_t kBackupFolderMode = 0700;

class CMySQLSession;
struct CTaskWorkerParam;

inline constexpr const char* kBackupFileTitle = "-- Brisklyn 5.8";
inline constexpr const char* kFullBackupKindLine = "-- This is a full backup";
inline constexpr const char* kIncrementalKindLine = "-- This is a incremental backup fragment";
inline constexpr const char* kDifferentialKindLine = "-- This is a differential backup fragment";

// Engine events the file sink handles itself.
inline constexpr int kEventNextBackupFile = 20;
inline constexpr int kEventCloseBackupFile = 21;

// Results of OpenBackupFile, WriteFileHeader and CloseBackupFile.
inline constexpr int kFileDone = 1;
inline constexpr int kFileFailed = 0;

// Without batches, texts gather until they hold this many bytes and then go to the file in one
// write: a write of its own for each of a fragment's many small statements cost more than
// converting them.
inline constexpr size_t kFileWriteBytes = size_t(1) << 20;

class CBackupToFileCallBack : public CMySQLCallBackBase {
  public:
    // `item`, `logRecord` and `errorText` are the driver's and outlive the sink; `run` (may be
    // null) is asked for stop requests. The task's name, source host and port and line end are
    // copied from the item now; so is its selection, unless `selection` (the run's own, which
    // then outlives the sink and does not change while a fragment is written) is given: that
    // one is read where it is.
    CBackupToFileCallBack(CTaskListItem* item, CLogRecord* logRecord, std::string* errorText,
                          CTaskWorkerParam* run = nullptr,
                          const CBackupObjectsBlock* selection = nullptr);
    CBackupToFileCallBack(const CBackupToFileCallBack&) = delete;
    CBackupToFileCallBack& operator=(const CBackupToFileCallBack&) = delete;
    // Removes a file not put in place (without writing the buffer).
    ~CBackupToFileCallBack() override;

    int OnSqlText(std::string text) override;
    int OnMessage(int code, std::string text) override;
    int OnProgress(int kind, int count) override;
    // A fragment leaves out the tables the task does not select.
    bool KeepsChangesTo(const std::string& database, const std::string& table) override;
    // Handed to the selection filter of a fragment.
    void OnTriggerReach(CTriggerReach* reach) override;
    bool TakesTriggerReach() override;
    void OnLeftOutRowsChange(const std::string& database, const std::string& table,
                             uint8_t changes) override;
    // Every file closed from now on ends with this point ("-- Log End: ").
    void OnLogPosition(const CBinlogPosition& position) override;
    // Every file closed from now on names it ("-- Row Applier: ").
    void OnRowApplierTable(const std::string& table) override;

    // The file a fragment follows and that file's run start, for the fragment's header.
    void SetBehind(const std::string& behindFile, int64_t behindTimeCode);
    // One file per database: the folder and the name template of the files that events 20
    // open. Event 1 then keeps the database name.
    void SetOutputFolder(const std::string& folder, const std::string& nameTemplate);
    // Creates the folder tree and starts the file folder/name: written under its temporary
    // name (platform/PartialFile.h) until CommitWrittenFiles puts it in place of any file of
    // that name. A name this sink already wrote refuses it (EEXIST), as does a folder of that
    // name (EISDIR). Writes the header and two line ends. kFileDone when open, else kFileFailed
    // with OpenError() telling why.
    int OpenBackupFile(const std::string& folder, const std::string& name,
                       const std::string& serverVersion, int clearDatabase);
    // The errno that refused the last OpenBackupFile (0 when it opened).
    int OpenError() const { return openError_; }
    // How the last OpenBackupFile that failed is told: the file it tried (folder and name) and
    // the reason, saying so when it was the file's folder that could not be made
    // (CreateFileFailureText).
    std::string OpenFailureText() const;
    // kFileDone when the header was written, else kFileFailed.
    int WriteFileHeader();
    std::string BuildFileHeader() const;
    // Writes the buffer, the digest line and the closing line (kBackupFileEndLine), flushes
    // the file to the disk, closes it and records it. kFileDone (also with no file open);
    // kFileFailed when that failed (logged; the file is then left to DeleteWrittenFiles).
    int CloseBackupFile();
    // Puts every file closed so far in place under its final name (in written order). 0, or
    // the errno that refused one, whose final path goes to `failedPath`; the files already put
    // in place stay until DeleteWrittenFiles.
    int CommitWrittenFiles(std::string& failedPath);
    // Deletes what this sink wrote: the open file, every closed file, in place or not
    // (failures ignored), and forgets them. 1.
    int DeleteWrittenFiles();
    // The output folder and the final paths of the files closed so far.
    void GetWrittenFiles(std::string& folder, std::vector<std::string>& files) const;
    // The files closed so far and not yet put in place, with their temporary and final paths
    // (for the history's journal, before CommitWrittenFiles).
    std::vector<CPendingBackupFile> GetPendingFiles() const;
    // Lets the closed files go as they stand, in place or not, and forgets them: the history
    // entry that names them could not be taken back, and its journal is how the next run
    // finishes them (DeleteWrittenFiles then removes nothing of them).
    void KeepWrittenFiles();

    // What ExpandFileNameTemplate reads.
    const std::string& TaskName() const { return taskName_; }
    const std::string& SourceHost() const { return host_; }
    const std::string& CurrentDatabase() const { return database_; }
    void SetCurrentDatabase(std::string database) { database_ = std::move(database); }
    const std::string& LineEnd() const { return lineEnd_; }
    bool IsFileOpen() const { return current_ != nullptr && current_->IsOpen(); }

    // Set by the driver before the engine runs.
    // Statements per buffer. 0: no batches; the texts still reach the file a block at a time
    // (kFileWriteBytes), since the file keeps its temporary name until it is complete and no
    // one reads it before, unless DelayMilliseconds throttles the run (each text at once).
    int32_t BatchSize = 0;
    int64_t TimeCode = 0;  // the backup's time: "-- Time Code: " and line 6
    // 0 full, 1 incremental, 2 differential. A fragment keeps only the statements of the
    // task's selection (CSelectionFilter).
    int32_t BackupType = 0;
    int32_t DelayMilliseconds = 0;  // sleep per statement
    // The backup chain the files belong to ("-- Backup Chain: "; "" leaves the line out), and
    // for a fragment where in the source's binary log it starts ("-- Log Start: "; empty: not
    // known, the line is left out).
    std::string ChainId;
    CBinlogPosition LogStart;

    // The session the engine reads (set by the driver, may stay null): once its connection is
    // gone the sink stops the engine and logs no further failure events of it.
    CMySQLSession* Source = nullptr;

    // Set when a stop request was seen; the driver then reports the run as cancelled.
    int Cancelled = 0;
    // Set when the next file could not be created or a file could not be written; the sink
    // then stops the engine.
    int ErrorFlag = 0;
    // Set when the source's connection was found gone.
    int32_t ConnectionLost = 0;
    // Databases whose dump began (event 0). A full backup that read none holds no data. With
    // one file per database, the file of a database that was skipped is not kept.
    int32_t DatabasesRead = 0;

  private:
    bool StopSeen();
    // StopSeen, or the source's connection gone (ConnectionLost set).
    bool MustStop();
    void LogError(const std::string& text);
    void LogGeneral(const std::string& text);
    // Appends `text` to the open file: kFileDone, or kFileFailed with the failure logged (the file
    // named, with the system's reason).
    int WriteText(std::string_view text);
    // Appends `text` to the open file and to its digest: kFileDone, or kFileFailed (errno
    // tells why; nothing logged).
    int AppendToFile(std::string_view text);
    void LogWriteFailure(int error);
    // Removes what `file` wrote; a file that stays is logged (named, with the system's reason).
    void Discard(CPartialFile& file);
    int WriteBuffer();
    // Writes one text into the buffer: with a batch size, the buffer goes to the file first
    // when it holds a whole batch; without, when the text would take it past kFileWriteBytes
    // (a text that large, or any text of a run with a delay, goes to the file itself).
    // kFileDone, or kFileFailed with the failure logged (and ErrorFlag set when the file
    // failed).
    int Write(std::string text);
    // Write, as the filter passes what it lets through.
    CSelectionFilter::Writer WriteTo();
    // Logs why the filter failed (its temporary file of held texts) and stops the engine.
    void LogFilterFailure();
    bool Selective() const { return BackupType != kBackupFull; }
    // Event 20: the next database's file. Event 21: its end.
    void OpenNextFile(const std::string& database);
    void CloseDatabaseFile();

    CTaskListItem* item_;
    CLogRecord* logRecord_;
    std::string* errorText_;
    CTaskWorkerParam* run_;

    std::string taskName_;
    std::string host_;
    int32_t port_ = 0;
    std::string lineEnd_ = "\r\n";
    std::string headerLineEnd_ = "\r\n";

    // The file being written, and those closed (complete, in place only after
    // CommitWrittenFiles). Their temporary files go when the sink goes, unless put in place.
    std::unique_ptr<CPartialFile> current_;
    CContentDigest digest_;   // of what the current file holds so far
    int64_t fileBytes_ = 0;   // what the current file holds so far
    int64_t writtenOut_ = 0;  // how much of it the disk was asked to take (StartWritingOut)
    std::vector<std::unique_ptr<CPartialFile>> closed_;
    std::string owner_ = "0";  // the temporary names' owner: the task's id
    int openError_ = 0;
    bool openFolderFailed_ = false;  // the last OpenBackupFile could not make the folder
    std::string serverVersion_;
    std::string outputFolder_;  // ends with "/"
    std::string nameTemplate_;
    std::string currentName_;
    int clearDatabase_ = 1;
    std::string buffer_;
    int32_t buffered_ = 0;
    std::vector<std::string> writtenFiles_;  // final paths of closed_, in order
    int64_t behindTimeCode_ = 0;
    std::string behindFile_;
    CBinlogPosition logEnd_;  // OnLogPosition's; empty until then
    std::string rowApplierTable_;

    // The fragment filter of the current file (it starts anew with every file).
    CSelectionFilter filter_;

    std::string database_;
    std::string object_;
    int32_t total_ = 0;
    int32_t done_ = 0;
    int32_t lastPercent_ = -1;
    int32_t databasesInFile_ = 0;  // DatabasesRead when the current file was opened
};

// Expands "%TASKNAME%", "%HOST%", "%DATE%" (%Y-%m-%d), "%TIME%" (%H-%M-%S, both local time
// of `time`) and "%DATABASE%" (the sink's current database) in `nameTemplate`, appending
// ".sql" when `addSql`. Substituted names never leave the folder: "/" and ".." in them become
// "_" and "__". Returns 0.
int ExpandFileNameTemplate(const CBackupToFileCallBack& sink, std::string& name,
                           const std::string& nameTemplate, int64_t time, bool addSql);
// ExpandFileNameTemplate with the current time.
int ExpandFileNameTemplateNow(const std::string& nameTemplate, const CBackupToFileCallBack& sink,
                              std::string& name, bool addSql);

// Removes what runs of task `taskId` that were killed left in `folder` (their temporary
// files, platform/PartialFile.h) and, with `subFolders`, in the folders directly inside it (a
// folder left empty by that goes too), but for the files `spared` names (file names). The
// files of the process `endedWriter` (0: none), known to have ended, go whatever its id
// answers now (RemovePartialFilesOfGoneWriters). The number of files removed; `what` (may be null)
// gets the files removed and those that could not be, with why.
int RemoveBackupLeftovers(const std::string& folder, int32_t taskId, bool subFolders,
                          CLeftoverRemoval* what = nullptr,
                          const std::vector<std::string>& spared = {}, pid_t endedWriter = 0);
// RemoveBackupLeftovers where `task` writes its backup files (a task of another type writes
// none: 0), sparing the complete files that the journal of its last history entry still names
// (a run killed while it put its files in place: the task's next run puts them there). When
// the task's history is there but cannot be read, nothing is removed.
int RemoveTaskBackupLeftovers(const CTaskRecord& task, CLeftoverRemoval* what = nullptr,
                              pid_t endedWriter = 0);
// The same with the newest entry of the task's history as the caller has it (a run that has
// just read it, its journal finished): a history of tens of thousands of chains is not read
// again for it. `last` is a default record when the task has no history.
int RemoveTaskBackupLeftovers(const CTaskRecord& task, const CBackupHistoryRecord& last,
                              CLeftoverRemoval* what = nullptr, pid_t endedWriter = 0);

// How a backup file that could not be made, written or removed is told in the run log, the
// error reports and the window, whatever the task: the file and the system's reason.
inline constexpr char kCreateFileFailedText[] = "Failed to create file: \"%s\"!";
inline constexpr char kWriteFileFailedText[] = "Failed to write file: \"%s\"!";
inline constexpr char kDeleteFileFailedText[] = "Failed to delete file: \"%s\"!";
// `format` (one of the texts above) with `path`, then the reason errno `error` stands for:
// "Failed to create file: "/srv/b/x.sql"! Permission denied."
std::string BackupFileFailureText(const char* format, const std::string& path, int error);
// A folder that a run makes for its backup files (a chain's own folder) and could not make.
inline constexpr char kCreateFolderFailedText[] = "Failed to create folder: \"%s\"!";
// The backup file `path` that could not be made; when `folderFailed`, its folder could not be
// made, which is said with the reason: "Failed to create file: "/srv/b/x.sql"! Its folder
// could not be made: Permission denied."
std::string CreateFileFailureText(const std::string& path, int error, bool folderFailed);

// A name part made safe for a file name inside the output folder.
std::string SafeFileNamePart(std::string_view part);
