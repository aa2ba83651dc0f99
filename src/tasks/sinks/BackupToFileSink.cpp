/*
 * Turns a stream of SQL texts and events into backup files. OpenBackupFile starts a temporary file
 * with a header; OnSqlText sends each text through Write into a buffer, by way of the selection
 * filter when the backup is a fragment; CloseBackupFile adds the closing lines and moves the file
 * to the closed list. Closed files stay under temporary names until CommitWrittenFiles,
 * DeleteWrittenFiles or KeepWrittenFiles settles them. Bytes reach a file through AppendToFile,
 * which keeps digest and byte count in step with it. ErrorFlag, Cancelled and ConnectionLost carry
 * a failure between callbacks, and a callback answers 0 to stop the engine. Free functions expand
 * file names and clear leftovers of killed runs.
 */
#include "tasks/sinks/BackupToFileSink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "engine/EngineEventCode.h"
#include "engine/dump/BackupFileHeader.h"
#include "engine/session/MySQLSession.h"
#include "model/TaskCodes.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "platform/AppendText.h"
#include "platform/AsciiCase.h"
#include "platform/FolderTree.h"
#include "platform/PathNames.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/BackupFileDigest.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

// The statement of an SQL text as the engine hands it over: without its line end and its ";".
std::string_view StatementOf(std::string_view text) {
    // Line ends go first, since the ";" stands before them: "SELECT 1;\r\n" (11 bytes) becomes
    // "SELECT 1" (8 bytes). The result is a view into the caller's text and is valid no longer
    // than that text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    // One ";" at most is taken: "a;;" gives "a;".
    if (!text.empty() && text.back() == ';')
        text.remove_suffix(1);
    return text;
}

}  // namespace

// "/" is replaced before "..", and both replacements keep the length: "a/../b" becomes "a_.._b"
// and then "a____b". A NUL byte is replaced too, because the system would end the path there.
std::string SafeFileNamePart(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (const char c : part)
        out += (c == '/' || c == '\0') ? '_' : c;
    return ReplaceAll(out, "..", "__");
}

std::string BackupFileFailureText(const char* format, const std::string& path, int error) {
    return FormatRunLog(format, {PrintableName(path)}) + " " +
           std::system_category().message(error) + ".";
}

std::string CreateFileFailureText(const std::string& path, int error, bool folderFailed) {
    if (!folderFailed)
        return BackupFileFailureText(kCreateFileFailedText, path, error);
    return FormatRunLog(kCreateFileFailedText, {PrintableName(path)}) +
           " Its folder could not be made: " + std::system_category().message(error) + ".";
}

std::string CBackupToFileCallBack::OpenFailureText() const {
    return CreateFileFailureText(outputFolder_ + currentName_, openError_, openFolderFailed_);
}

int RemoveBackupLeftovers(const std::string& folder, int32_t taskId, bool subFolders,
                          CLeftoverRemoval* what, const std::vector<std::string>& spared,
                          pid_t endedWriter) {
    // An empty folder must not reach WithTrailingSlash: a path made from it could name a folder
    // the task never wrote to.
    if (folder.empty())
        return 0;
    const std::string base = WithTrailingSlash(folder);
    const std::string owner = std::to_string(taskId);
    int removed = RemovePartialFilesOfGoneWriters(base, owner, what, spared, endedWriter);
    if (!subFolders)
        return removed;
    std::error_code ec;
    // A folder that cannot be opened leaves `ec` set and gives an empty iteration, so the count
    // from the folder itself is still returned.
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        // is_directory follows symbolic links, so links are ruled out separately; otherwise files
        // outside the folder could be removed through one.
        if (!entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        const int here = RemovePartialFilesOfGoneWriters(WithTrailingSlash(entry.path().string()),
                                                         owner, what, spared, endedWriter);
        // Tried just where a file was removed, so a subfolder that was already empty stays. remove
        // does not recurse: it fails on a folder that still holds something, and that error is
        // ignored.
        if (here > 0)
            std::filesystem::remove(entry.path(), ec);  // only when nothing else is in it
        removed += here;
    }
    return removed;
}

int RemoveTaskBackupLeftovers(const CTaskRecord& task, CLeftoverRemoval* what, pid_t endedWriter) {
    if (task.Type != kTaskBackupToFiles)
        return 0;
    CBackupHistoryRecord last;
    if (!task.HistoryFilePath.empty()) {
        const std::string history = g_DataFolder.Get() + kHistoryFolderName + task.HistoryFilePath;
        // Its journal is what matters here, not the chain's files.
        if (int files = 0; ReadLastHistoryHead(history, last, files) != 0) {
            // A failed read has two causes. When the history exists, or its existence cannot be
            // told (`ec` set), nothing is removed. When it is plainly not there, the run has no
            // journal to respect, and the record is reset in case the read filled part of it.
            if (std::error_code ec; std::filesystem::exists(history, ec) || ec)
                return 0;  // its journal may name complete files
            last = CBackupHistoryRecord();
        }
    }
    return RemoveTaskBackupLeftovers(task, last, what, endedWriter);
}

int RemoveTaskBackupLeftovers(const CTaskRecord& task, const CBackupHistoryRecord& last,
                              CLeftoverRemoval* what, pid_t endedWriter) {
    if (task.Type != kTaskBackupToFiles)
        return 0;
    std::vector<std::string> spared;
    // The journal holds full paths while the removal compares file names, so just the name part is
    // passed on.
    for (const CPendingBackupFile& file : last.PendingFiles)
        spared.push_back(FileNamePart(file.TemporaryPath));
    const CBackupFilesBlock& files = task.BackupFilesOptions;
    // With DataToNew set, the target is a single file and its folder is searched without
    // subfolders: "/srv/b/x.sql" gives "/srv/b/". A path without "/" names no folder, so nothing
    // is removed.
    if (files.DataToNew != 0) {
        const size_t slash = files.DataToSameFilePath.rfind('/');
        if (slash == std::string::npos)
            return 0;
        return RemoveBackupLeftovers(files.DataToSameFilePath.substr(0, slash + 1), task.ID, false,
                                     what, spared, endedWriter);
    }
    return RemoveBackupLeftovers(files.DataToNewPath, task.ID,
                                 files.CreateNewFolderStoringFiles != 0, what, spared, endedWriter);
}

int ExpandFileNameTemplate(const CBackupToFileCallBack& sink, std::string& name,
                           const std::string& nameTemplate, int64_t time, bool addSql) {
    // The tokens are replaced one after another in the text built so far, so a token inside an
    // inserted task name is expanded by a later step. Both time tokens use the one `time` passed
    // in, so date and time cannot fall on different sides of midnight. `name` is assigned last and
    // may therefore be the same string as `nameTemplate`.
    std::string out = nameTemplate;
    out = ReplaceAll(out, "%TASKNAME%", SafeFileNamePart(sink.TaskName()));
    out = ReplaceAll(out, "%HOST%", SafeFileNamePart(sink.SourceHost()));
    out = ReplaceAll(out, "%DATE%", FormatTime("%Y-%m-%d", time));
    out = ReplaceAll(out, "%TIME%", FormatTime("%H-%M-%S", time));
    out = ReplaceAll(out, "%DATABASE%", SafeFileNamePart(sink.CurrentDatabase()));
    if (addSql)
        out += ".sql";
    name = std::move(out);
    return 0;
}

int ExpandFileNameTemplateNow(const std::string& nameTemplate, const CBackupToFileCallBack& sink,
                              std::string& name, bool addSql) {
    return ExpandFileNameTemplate(sink, name, nameTemplate,
                                  static_cast<int64_t>(std::time(nullptr)), addSql);
}

CBackupToFileCallBack::CBackupToFileCallBack(CTaskListItem* item, CLogRecord* logRecord,
                                             std::string* errorText, CTaskWorkerParam* run,
                                             const CBackupObjectsBlock* selection)
    : item_(item), logRecord_(logRecord), errorText_(errorText), run_(run) {
    if (selection != nullptr)
        filter_.ReadSelection(*selection);
    // Without an item the defaults stand: owner "0", port 0 and "\r\n" for both line ends.
    if (item_ == nullptr)
        return;
    item_->WithTask([this, selection](const CTaskRecord& task) {
        owner_ = std::to_string(task.ID);
        taskName_ = task.Name;
        host_ = task.SourceServer.Host;
        port_ = task.SourceServer.Port;
        // The run's own selection, when given, was already read above; the task's must not replace
        // it.
        if (selection == nullptr)
            filter_.SetSelection(task.BackupOptions);
        const CDumpAdvancedSettings& advanced = task.BackupOptions.AdvancedSettings;
        if (advanced.UseLinesTerminated != 0)
            lineEnd_ = DecodeEscapes(advanced.LinesTerminated);
    });
    // The restore reads the header line by line at fixed positions: a line end without
    // exactly one line feed would move them, so the header then keeps "\r\n".
    size_t feeds = 0;
    for (const char c : lineEnd_)
        feeds += c == '\n' ? 1 : 0;
    // "\n" and "\r\n" hold one feed and are kept; "\r" (none) and "\n\n" (two) fall back to
    // "\r\n". lineEnd_ itself is not changed.
    headerLineEnd_ = feeds == 1 ? lineEnd_ : "\r\n";
}

CBackupToFileCallBack::~CBackupToFileCallBack() = default;

// Cancelled is set here and not cleared anywhere in the sink, so a stop once seen is still
// reported after the engine has returned.
bool CBackupToFileCallBack::StopSeen() {
    if (run_ != nullptr && run_->StopRequested()) {
        Cancelled = 1;
        return true;
    }
    return false;
}

// The stop request is asked first: a run that was stopped and also lost its connection counts as
// cancelled, and ConnectionLost is not set by that call.
bool CBackupToFileCallBack::MustStop() {
    if (StopSeen())
        return true;
    if (Source != nullptr && Source->ConnectionLost()) {
        ConnectionLost = 1;
        return true;
    }
    return false;
}

// The line goes to the error text in the form AddTaskLog returned it, so log and error report
// agree. Without a log record the error text gets nothing either.
void CBackupToFileCallBack::LogError(const std::string& text) {
    if (logRecord_ == nullptr)
        return;
    const std::string line = AddTaskLog(*logRecord_, kLogError, text);
    if (errorText_ != nullptr)
        *errorText_ += line;
}

void CBackupToFileCallBack::LogGeneral(const std::string& text) {
    if (logRecord_ != nullptr)
        AddTaskLog(*logRecord_, kLogGeneral, text);
}

// BuildFileHeader reads both values while the file is being opened, so a fragment needs them set
// before OpenBackupFile.
void CBackupToFileCallBack::SetBehind(const std::string& behindFile, int64_t behindTimeCode) {
    behindFile_ = behindFile;
    behindTimeCode_ = behindTimeCode;
}

void CBackupToFileCallBack::SetOutputFolder(const std::string& folder,
                                            const std::string& nameTemplate) {
    outputFolder_ = WithTrailingSlash(folder);
    nameTemplate_ = nameTemplate;
    // 0 keeps the database name when the event that would clear it arrives. OpenNextFile passes 0
    // to OpenBackupFile, which can set this flag but not reset it, so the choice holds for the
    // whole run.
    clearDatabase_ = 0;
}

// The state of the previous file is dropped before anything can fail, and the per-file state (byte
// counts, buffer, filter, digest) is reset before the header is written. A failure at any step
// leaves no file open and openError_ set.
int CBackupToFileCallBack::OpenBackupFile(const std::string& folder, const std::string& name,
                                          const std::string& serverVersion, int clearDatabase) {
    outputFolder_ = WithTrailingSlash(folder);
    currentName_ = name;
    if (clearDatabase != 0)
        clearDatabase_ = 1;
    if (current_ != nullptr)
        current_->Discard();  // a file left open by an earlier failure is no backup
    current_.reset();
    openFolderFailed_ = false;
    // An existing file is replaced only when the closed files are committed, so making the folder
    // and the temporary file here does not touch an earlier backup.
    if (const int made = CreateFolderTree(WithoutTrailingSlashes(outputFolder_), kBackupFolderMode);
        made != 0) {
        openError_ = made;
        openFolderFailed_ = true;
        return kFileFailed;
    }
    // Two files of one run under one name: the second would take the first's temporary file.
    if (std::find(writtenFiles_.begin(), writtenFiles_.end(), outputFolder_ + name) !=
        writtenFiles_.end()) {
        openError_ = EEXIST;
        return kFileFailed;
    }
    auto file = std::make_unique<CPartialFile>();
    openError_ = file->Create(outputFolder_, name, owner_, /*replace=*/true);
    if (openError_ != 0)
        return kFileFailed;
    // The file must be the current one before the header is written, since AppendToFile writes to
    // current_.
    current_ = std::move(file);
    fileBytes_ = writtenOut_ = 0;
    buffer_.clear();
    buffered_ = 0;
    filter_.Restart();
    serverVersion_ = serverVersion;
    // Reset before the header, because the digest covers the header's bytes as well.
    digest_.Reset();
    if (WriteFileHeader() == kFileFailed || AppendToFile(headerLineEnd_) == kFileFailed ||
        AppendToFile(headerLineEnd_) == kFileFailed) {
        // errno is read before Discard, whose own system calls could overwrite it.
        openError_ = errno;
        Discard(*current_);
        current_.reset();
        return kFileFailed;
    }
    return kFileDone;
}

int CBackupToFileCallBack::WriteFileHeader() {
    if (!IsFileOpen())
        return kFileFailed;
    return AppendToFile(BuildFileHeader());
}

// The digest and the byte count take the text after the write has succeeded, so they describe
// bytes that are in the file. There is no check for an open file here: callers make sure of it.
int CBackupToFileCallBack::AppendToFile(std::string_view text) {
    if (AppendTextToFile(current_->Descriptor(), text) != kAppendDone)
        return kFileFailed;
    digest_.Update(text);
    // The disk takes each block while the next is converted, so the flush at the close waits
    // only for the last.
    fileBytes_ += static_cast<int64_t>(text.size());
    // Worked example with a block of 1,048,576 bytes: after two texts of 400,000 bytes nothing is
    // started; the third makes 1,200,000, so that whole range is handed over and writtenOut_
    // becomes 1,200,000.
    if (fileBytes_ - writtenOut_ >= static_cast<int64_t>(kFileWriteBytes)) {
        StartWritingOut(current_->Descriptor(), writtenOut_, fileBytes_ - writtenOut_);
        writtenOut_ = fileBytes_;
    }
    return kFileDone;
}

std::string CBackupToFileCallBack::BuildFileHeader() const {
    const std::string& end = headerLineEnd_;
    const bool fragment = BackupType == kBackupIncremental || BackupType == kBackupDifferential;
    char hostPort[600];
    // snprintf cuts a host and port longer than 599 characters instead of writing past the array.
    std::snprintf(hostPort, sizeof hostPort, "%s:%d", host_.c_str(), port_);
    // A fragment follows the file it was set behind; a further file of a full backup follows
    // the one written just before it, so that a chain walked back from any file meets every
    // file of the backup.
    std::string behindFile;
    if (fragment)
        behindFile = behindFile_;
    else if (!writtenFiles_.empty())
        behindFile = FileNamePart(writtenFiles_.back());
    // Any type other than incremental or differential is labelled a full backup.
    const char* kind = BackupType == kBackupIncremental    ? kIncrementalKindLine
                       : BackupType == kBackupDifferential ? kDifferentialKindLine
                                                           : kFullBackupKindLine;
    // A restore finds these lines by position, so one without a value is still written, with its
    // label alone: a full backup has an empty "-- Behind Time Code: ". Adding, removing or
    // reordering entries would break the reading of files.
    const std::string lines[] = {
        kBackupFileTitle,
        "--",
        std::string("-- Host: ") + hostPort,
        "--",
        "-- MySQL Server Version: " + serverVersion_,
        "--",
        "-- " + FormatTime("%Y-%m-%d %H:%M:%S", TimeCode),
        "--",
        kind,
        "--",
        "-- Time Code: " + FormatTime("%Y%m%d%H%M%S", TimeCode),
        "--",
        "-- Behind Time Code: " +
            (fragment ? FormatTime("%Y%m%d%H%M%S", behindTimeCode_) : std::string()),
        "--",
        "-- Behind File: " + behindFile,
        "--",
        "-- ------------------------------------------------------",
    };
    std::string header;
    for (const std::string& line : lines)
        header += line + end;
    // The optional lines come after the fixed ones, so leaving them out moves none of the
    // positions.
    if (!ChainId.empty())
        header += std::string(kHeaderChainPrefix) + ChainId + end;
    if (fragment && !LogStart.Empty())
        header += std::string(kHeaderLogStartPrefix) + LogPointText(LogStart) + end;
    return header;
}

// The logging counterpart of AppendToFile. Success without an open file means that texts arriving
// while no file is open are dropped without an error.
int CBackupToFileCallBack::WriteText(std::string_view text) {
    if (!IsFileOpen())
        return kFileDone;  // no file: nothing is written
    if (AppendToFile(text) == kFileDone)
        return kFileDone;
    // errno is passed on at once, before building the message can change it.
    LogWriteFailure(errno);
    return kFileFailed;
}

void CBackupToFileCallBack::LogWriteFailure(int error) {
    LogError(BackupFileFailureText(kWriteFileFailedText, outputFolder_ + currentName_, error));
}

void CBackupToFileCallBack::Discard(CPartialFile& file) {
    // The path is taken before the removal so that a failure can still name the file.
    const std::string path = file.DiscardedPath();
    if (const int error = file.Discard(); error != 0)
        LogError(BackupFileFailureText(kDeleteFileFailedText, path, error));
}

// On failure the buffer keeps its texts and its count; OpenBackupFile empties it before the next
// file.
int CBackupToFileCallBack::WriteBuffer() {
    if (buffer_.empty())
        return kFileDone;
    if (WriteText(buffer_) == kFileFailed)
        return kFileFailed;
    buffer_.clear();
    buffered_ = 0;
    return kFileDone;
}

// The order of steps fixes the end of the file: held texts of the filter, buffered texts, the row
// applier and log end lines, the digest line, the closing line. A failure before Finish leaves the
// file in current_, from where DeleteWrittenFiles removes it.
int CBackupToFileCallBack::CloseBackupFile() {
    if (!IsFileOpen())
        return kFileDone;
    // Finish may pass texts to Write, which can leave them in the buffer, so it has to run before
    // the buffer is written out.
    if (Selective() && !filter_.Finish(WriteTo())) {
        LogFilterFailure();
        return kFileFailed;
    }
    std::string ending;
    if (!rowApplierTable_.empty())
        ending = std::string(kRowApplierPrefix) + rowApplierTable_ + headerLineEnd_;
    if (!logEnd_.Empty())
        ending += std::string(kLogEndPrefix) + LogPointText(logEnd_) + headerLineEnd_;
    if (WriteBuffer() == kFileFailed || WriteText(ending) == kFileFailed)
        return kFileFailed;
    // The digest covers everything above its own line; the closing line after it is fixed.
    const std::string digest = digest_.FinishHex();
    if (digest.empty()) {
        LogError(FormatRunLog(kWriteFileFailedText, {PrintableName(outputFolder_ + currentName_)}) +
                 " The digest of its content could not be computed.");
        return kFileFailed;
    }
    // FinishHex has started the digest anew, so these two lines do not count in the value they
    // carry. OpenBackupFile resets the digest again before the next file.
    const std::string closing = std::string(kContentDigestPrefix) + digest + headerLineEnd_ +
                                std::string(kBackupFileEndLine) + headerLineEnd_;
    if (WriteText(closing) == kFileFailed)
        return kFileFailed;
    const int error = current_->Finish();
    // The file joins closed_ even when Finish failed, so that DeleteWrittenFiles finds it; this
    // also empties current_. writtenFiles_ gets its path only on success, so after a failure
    // closed_ can hold one file more.
    closed_.push_back(std::move(current_));
    if (error != 0) {
        LogWriteFailure(error);
        return kFileFailed;
    }
    writtenFiles_.push_back(outputFolder_ + currentName_);
    return kFileDone;
}

// Stops at the first refusal, so files before it are in place and those after it still have
// temporary names. GetPendingFiles tells the two groups apart.
int CBackupToFileCallBack::CommitWrittenFiles(std::string& failedPath) {
    for (const std::unique_ptr<CPartialFile>& file : closed_) {
        const int error = file->PutInPlace();
        if (error != 0) {
            failedPath = file->FinalPath();
            return error;
        }
    }
    return 0;
}

// Covers files already put in place too, so a run that fails during or after the commit can still
// be taken back, as long as KeepWrittenFiles has not let them go.
int CBackupToFileCallBack::DeleteWrittenFiles() {
    if (current_ != nullptr)
        Discard(*current_);
    current_.reset();
    for (const std::unique_ptr<CPartialFile>& file : closed_)
        Discard(*file);
    closed_.clear();
    writtenFiles_.clear();
    return 1;
}

void CBackupToFileCallBack::KeepWrittenFiles() {
    // Release has to come before clear: destroying a file that was not released removes its
    // temporary file, which the journal still names. The open file, if any, is not touched.
    for (const std::unique_ptr<CPartialFile>& file : closed_)
        file->Release();
    closed_.clear();
    writtenFiles_.clear();
}

void CBackupToFileCallBack::GetWrittenFiles(std::string& folder,
                                            std::vector<std::string>& files) const {
    folder = outputFolder_;
    files = writtenFiles_;
}

std::vector<CPendingBackupFile> CBackupToFileCallBack::GetPendingFiles() const {
    std::vector<CPendingBackupFile> files;
    for (const std::unique_ptr<CPartialFile>& file : closed_) {
        if (file->InPlace())
            continue;
        CPendingBackupFile pending{file->TemporaryPath(), file->FinalPath()};
        // What the file is now, closed and complete, tells it from any later file of its name.
        PartialFileStamp(pending.TemporaryPath, pending.Size, pending.Modified);
        files.push_back(std::move(pending));
    }
    return files;
}

// 1 lets the engine go on, 0 stops it. The stop is checked before the delay, so a stopped run does
// not sleep once more.
int CBackupToFileCallBack::OnSqlText(std::string text) {
    if (ErrorFlag != 0)
        return 0;
    if (MustStop())
        return 0;
    if (DelayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayMilliseconds));
    if (!Selective())
        return Write(std::move(text)) == kFileDone ? 1 : 0;
    // The length is measured before the text is moved into the filter; a view kept across the move
    // could point to freed memory.
    const size_t statement = StatementOf(text).size();
    CFilterRecords records;
    const bool taken = filter_.Take(std::move(text), statement, WriteTo(), records);
    // Records are logged whether or not the text was taken, so what the filter noticed before a
    // failure is not lost.
    for (const std::string& error : records.Errors)
        LogError(error);
    for (const std::string& notice : records.Notices)
        LogGeneral(notice);
    if (!taken)
        LogFilterFailure();
    return taken ? 1 : 0;
}

// The returned function holds `this`, so it must not be used after the sink is gone.
CSelectionFilter::Writer CBackupToFileCallBack::WriteTo() {
    return [this](std::string text) { return Write(std::move(text)) == kFileDone; };
}

void CBackupToFileCallBack::LogFilterFailure() {
    // The filter fails for two reasons. An empty reason means that Write refused a text and has
    // logged it; otherwise the filter itself failed, which is logged here and stops the run.
    if (filter_.Failure().empty())
        return;  // a write that failed, already told
    LogError(filter_.Failure());
    ErrorFlag = 1;
}

void CBackupToFileCallBack::OnLogPosition(const CBinlogPosition& position) {
    logEnd_ = position;
}

void CBackupToFileCallBack::OnRowApplierTable(const std::string& table) {
    rowApplierTable_ = table;
}

// The filter is asked for its unseen record before the new reach replaces the one it has. A full
// backup is not filtered and hands over null.
void CBackupToFileCallBack::OnTriggerReach(CTriggerReach* reach) {
    if (const std::string unseen = filter_.UnseenRecord(); !unseen.empty())
        LogError(unseen);
    filter_.SetTriggerReach(Selective() ? reach : nullptr);
}

bool CBackupToFileCallBack::TakesTriggerReach() {
    return Selective() && filter_.FollowsTriggerReach();
}

void CBackupToFileCallBack::OnLeftOutRowsChange(const std::string& database,
                                                const std::string& table, uint8_t changes) {
    if (!Selective())
        return;
    CFilterRecords records;
    filter_.LeftOutRowsChange(database, table, changes, records);
    for (const std::string& error : records.Errors)
        LogError(error);
}

bool CBackupToFileCallBack::KeepsChangesTo(const std::string& database, const std::string& table) {
    return !Selective() || filter_.KeepsChangesTo(database, table);
}

// A text is either buffered or written directly, and the file keeps the order in which texts came.
// A large text that goes directly cannot overtake buffered ones: together they would exceed the
// limit, so the buffer has been written out just before.
int CBackupToFileCallBack::Write(std::string text) {
    // With a batch size of 100, the 101st text finds 100 buffered and sends them out first; size
    // plays no part. Without batches, 1,000,000 buffered bytes and a text of 100,000 pass
    // 1,048,576 and trigger the write, while a sum of exactly 1,048,576 still fits.
    const bool full =
        BatchSize > 0 ? buffered_ >= BatchSize : buffer_.size() + text.size() > kFileWriteBytes;
    if (full && WriteBuffer() == kFileFailed) {
        ErrorFlag = 1;
        return kFileFailed;
    }
    // A run throttled by a delay per statement gives the disk the time to take each text at
    // once, and its file shows how far it got.
    if (BatchSize <= 0 && (DelayMilliseconds > 0 || text.size() >= kFileWriteBytes)) {
        if (WriteText(text) == kFileFailed) {
            ErrorFlag = 1;
            return kFileFailed;
        }
        return kFileDone;
    }
    try {
        // Reserving the whole block once avoids repeated growth and copying. With batches the size
        // is not known ahead, so the string grows as needed.
        if (buffer_.capacity() < kFileWriteBytes && BatchSize <= 0)
            buffer_.reserve(kFileWriteBytes);
        buffer_ += text;
    } catch (const std::bad_alloc&) {
        LogError("Failed to write buffer, not enough memory!");
        return kFileFailed;
    }
    ++buffered_;
    return kFileDone;
}

void CBackupToFileCallBack::OpenNextFile(const std::string& database) {
    // Set before the expansion, which reads the current database from the sink: template "nightly"
    // and database "shop" give "nightly_shop.sql".
    database_ = database;
    std::string nameTemplate = nameTemplate_;
    // Files of different databases written in the same second would share a name.
    if (nameTemplate.find("%DATABASE%") == std::string::npos)
        nameTemplate += "_%DATABASE%";
    ExpandFileNameTemplateNow(nameTemplate, *this, currentName_, true);
    LogGeneral(FormatRunLog("Creating file: %s.", {PrintableName(currentName_)}));
    // Remembered so that CloseDatabaseFile can tell whether a database began while this file was
    // open.
    databasesInFile_ = DatabasesRead;
    if (OpenBackupFile(outputFolder_, currentName_, serverVersion_, 0) == kFileFailed) {
        LogError(OpenFailureText());
        ErrorFlag = 1;
    }
}

void CBackupToFileCallBack::CloseDatabaseFile() {
    database_.clear();
    if (!IsFileOpen())
        return;
    // DatabasesRead grows when a dump begins, so an unchanged count means that the file holds no
    // dump. The filter is restarted so that nothing held for the dropped file reaches the next
    // one.
    if (DatabasesRead == databasesInFile_) {
        // The database was skipped (it could not be read): its file would hold no backup of it.
        Discard(*current_);
        current_.reset();
        filter_.Restart();
        return;
    }
    if (CloseBackupFile() == kFileFailed)
        ErrorFlag = 1;
}

// The return value is 0 on each path, so a failure here stops the engine through ErrorFlag at its
// next text or progress call. Names are set before the message is built and cleared after it, so
// the message that ends a database or object can still name it.
int CBackupToFileCallBack::OnMessage(int code, std::string text) {
    const SinkEventEntry* e = FindSinkEvent(code);
    if (e == nullptr)
        return 0;
    // After a stop or a lost connection the engine's last steps fail for that reason alone,
    // and none of them was done: nothing more is said of them, nor a file opened or closed.
    if (MustStop())
        return 0;
    switch (e->effect) {
        case kEffectSetDatabase:
            database_ = text;
            break;
        case kEffectSetObject:
            object_ = text;
            break;
        // Opening and closing a file log their own messages, so these two events return before the
        // general message.
        case kEffectNextOutput:
            OpenNextFile(text);
            return 0;
        case kEffectCloseOutput:
            CloseDatabaseFile();
            return 0;
        default:
            break;
    }
    // Counted before the message is made, and compared in CloseDatabaseFile with the count taken
    // at opening.
    if (code == kEventDatabaseBegin)
        ++DatabasesRead;
    const std::string message = SinkEventText(kSinkBackupToFile, code, database_, object_, text);
    if (!message.empty()) {
        // Negative codes are errors and also go to the error text; the others go to the log alone.
        if (code < 0)
            LogError(message);
        else
            LogGeneral(message);
    }
    if (e->effect == kEffectClearDatabase && clearDatabase_ != 0)
        database_.clear();
    else if (e->effect == kEffectClearObject)
        object_.clear();
    return 0;
}

// Kind 0 sets the total and kind 1 adds finished work to it; another kind changes nothing. The
// answer 0 stops the engine, as in OnSqlText.
int CBackupToFileCallBack::OnProgress(int kind, int count) {
    if (ErrorFlag != 0)
        return 0;
    if (MustStop())
        return 0;
    if (kind == 0) {
        total_ = count;
    } else if (kind == 1) {
        done_ += count;
        // Guards the division while no total is known. The cast to double keeps the fraction: 50
        // of 200 gives 0.25 and so 25, where whole-number division would give 0.
        if (total_ > 0) {
            StoreProgressPercent(item_,
                                 static_cast<int32_t>(static_cast<double>(done_) / total_ * 100.0),
                                 lastPercent_);
        }
    }
    return 1;
}
