/*
 * Writes a backup's SQL to files as the engine delivers it and turns the engine's event codes into
 * task log lines. OpenBackupFile must come before the first text, and CloseBackupFile after the
 * last, because it writes out what is still buffered. OnSqlText carries the statements, while
 * OnMessage tracks the current database and object and, for one file per database, opens and
 * closes the files. OnMessage returns 0 for all events, so a failed open or close is passed on
 * through ErrorFlag, which makes the following OnSqlText and OnProgress calls return 0.
 */
#include "tasks/BackupToFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "engine/EngineEventCode.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "platform/AppendText.h"
#include "tasks/EngineSinks.h"
#include "tasks/TaskHost.h"
#include "tasks/TaskLog.h"
#include "tasks/TaskScripts.h"

namespace {

std::string WithSlash(std::string folder) {
    // An empty folder stays empty; a slash added to it would turn it into the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string WithoutSlash(std::string folder) {
    // The size check keeps "/" itself, while "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The texts of the engine's step and failure events for a backup.
const char* ObjectStepText(int code) {
    // The %s pair takes the database and the object. A null result sends OnMessage on to its own
    // switch.
    switch (code) {
        case 2:
            return "Backing up the table: %s.%s...";
        case 4:
            return "Backing up the view structure: %s.%s...";
        case 6:
            return "Backing up the view records: %s.%s...";
        case 8:
            return "Backing up the trigger: %s.%s...";
        case 10:
            return "Backing up the function: %s.%s...";
        case 12:
            return "Backing up the procedure: %s.%s...";
        case 14:
            return "Backing up the event: %s.%s...";
        default:
            return nullptr;
    }
}

std::string Format1(const char* pattern, const std::string& a) {
    std::string out;
    const std::string_view p(pattern);
    // The pattern must contain %s, as the position is used unchecked. Inserting by hand, not with
    // a printf call, allows names of any length.
    const size_t at = p.find("%s");
    out.append(p.substr(0, at));
    out += a;
    out.append(p.substr(at + 2));
    return out;
}

std::string Format2(const char* pattern, const std::string& a, const std::string& b) {
    const std::string_view p(pattern);
    const size_t first = p.find("%s");
    // The search resumes behind the first %s. For "%s.%s" the marks are at 0 and 3, so the text
    // between them starts at 2 and is 3 - 0 - 2 = 1 character long.
    const size_t second = p.find("%s", first + 2);
    std::string out(p.substr(0, first));
    out += a;
    out.append(p.substr(first + 2, second - first - 2));
    out += b;
    out.append(p.substr(second + 2));
    return out;
}

// The statement of an SQL text as the engine hands it over: without its line end and its ";".
std::string_view StatementOf(std::string_view text) {
    // Line ends go first, or they would hide the semicolon: "COMMIT;\r\n" becomes "COMMIT". Only
    // one semicolon is taken off.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == ';')
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Keeps an inserted name within a single path component: "a/b" becomes "a_b", and "../x" becomes
// "___x", because the slash is replaced before the dots.
std::string SafeFileNamePart(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (const char c : part)
        out += (c == '/' || c == '\0') ? '_' : c;
    return ReplaceAll(out, "..", "__");
}

int ExpandFileNameTemplate(const CBackupToFileCallBack& sink, std::string& name,
                           const std::string& nameTemplate, int64_t time, bool addSql) {
    // Only the inserted values are cleaned; the template's own characters stay as written. Date
    // and time come from the same `time`, so they cannot fall on different sides of midnight.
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
                                             std::string* errorText, CTaskWorkerParam* run)
    : item_(item), logRecord_(logRecord), errorText_(errorText), run_(run) {
    // Without an item the task fields keep their initial values, and the line end is not set up
    // either.
    if (item_ == nullptr)
        return;
    // Takes over what the run needs from the task once, so the later callbacks need not go back to
    // the record.
    item_->WithTask([this](const CTaskRecord& task) {
        taskName_ = task.Name;
        host_ = task.SourceServer.Host;
        port_ = task.SourceServer.Port;
        objects_ = task.BackupOptions;
        const CDumpAdvancedSettings& advanced = task.BackupOptions.AdvancedSettings;
        if (advanced.UseLinesTerminated != 0)
            lineEnd_ = DecodeEscapes(advanced.LinesTerminated);
    });
    // The restore reads the header line by line at fixed positions: a line end without
    // exactly one line feed would move them, so the header then keeps "\r\n".
    size_t feeds = 0;
    for (const char c : lineEnd_)
        feeds += c == '\n' ? 1 : 0;
    // "\n" has one feed and is used as it is; "\r" has none and "\n\n" has two, so both give
    // "\r\n". The choice affects the header only.
    headerLineEnd_ = feeds == 1 ? lineEnd_ : "\r\n";
}

CBackupToFileCallBack::~CBackupToFileCallBack() {
    // Only the descriptor is released here. Writing out the buffer and listing the file as written
    // are left to CloseBackupFile.
    if (fd_ >= 0)
        ::close(fd_);
}

bool CBackupToFileCallBack::StopSeen() {
    if (run_ != nullptr && run_->StopRequested()) {
        // A stop and a failure both make the callbacks return 0; this mark is what tells them
        // apart afterwards.
        Cancelled = 1;
        return true;
    }
    return false;
}

void CBackupToFileCallBack::LogError(const std::string& text) {
    if (logRecord_ == nullptr)
        return;
    // The error text gets the line as AddTaskLog returns it, so without a log record nothing is
    // added there either.
    const std::string line = AddTaskLog(*logRecord_, kLogError, text);
    if (errorText_ != nullptr)
        *errorText_ += line;
}

void CBackupToFileCallBack::LogGeneral(const std::string& text) {
    if (logRecord_ != nullptr)
        AddTaskLog(*logRecord_, kLogGeneral, text);
}

void CBackupToFileCallBack::SetBehind(const std::string& behindFile, int64_t behindTimeCode) {
    behindFile_ = behindFile;
    behindTimeCode_ = behindTimeCode;
}

void CBackupToFileCallBack::SetOutputFolder(const std::string& folder,
                                            const std::string& nameTemplate) {
    outputFolder_ = WithSlash(folder);
    nameTemplate_ = nameTemplate;
    // With one file per database the name outlives event 1 and is cleared when the file is closed.
    clearDatabase_ = 0;
}

int CBackupToFileCallBack::OpenBackupFile(const std::string& folder, const std::string& name,
                                          const std::string& serverVersion, int clearDatabase) {
    outputFolder_ = WithSlash(folder);
    currentName_ = name;
    // Only raised here, never lowered: the 0 passed by the next-file event leaves an earlier
    // setting in force.
    if (clearDatabase != 0)
        clearDatabase_ = 1;
    std::error_code ec;
    std::filesystem::create_directories(WithoutSlash(outputFolder_), ec);
    if (ec)
        return 0;
    // The old name is removed before the open, so a new file is created and a program still
    // reading the old one keeps its contents.
    const std::string path = outputFolder_ + name;
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    // The previous file must be closed by now, since its descriptor is overwritten and the buffer
    // emptied.
    fd_ = fd;
    buffer_.clear();
    buffered_ = 0;
    parser_.ResetObjectTree();
    serverVersion_ = serverVersion;
    if (WriteFileHeader() == 0 || AppendTextToFile(fd_, headerLineEnd_) != kAppendDone ||
        AppendTextToFile(fd_, headerLineEnd_) != kAppendDone) {
        // The close also puts the incomplete file on the written list, so DeleteWrittenFiles can
        // remove it. The buffer is still empty at this point.
        CloseBackupFile();
        return 0;
    }
    return 1;
}

int CBackupToFileCallBack::WriteFileHeader() {
    return AppendTextToFile(fd_, BuildFileHeader()) == kAppendDone ? 1 : 0;
}

std::string CBackupToFileCallBack::BuildFileHeader() const {
    const std::string& end = headerLineEnd_;
    const bool fragment = BackupType == 1 || BackupType == 2;
    char hostPort[600];
    std::snprintf(hostPort, sizeof hostPort, "%s:%d", host_.c_str(), port_);
    std::string behindFile;
    // A fragment names the file given through SetBehind. In a full backup the later files name the
    // run's first file; the first has none, because a file is listed only once it is closed.
    if (fragment)
        behindFile = behindFile_;
    else if (!writtenFiles_.empty())
        behindFile = FileNamePart(writtenFiles_.front());
    const char* kind = BackupType == 1   ? kIncrementalKindLine
                       : BackupType == 2 ? kDifferentialKindLine
                                         : kFullBackupKindLine;
    // The restore depends on line positions, so an entry without a value still keeps its line.
    // Adding, removing or moving one shifts those after it.
    const std::string lines[] = {
        kBackupFileTitle,
        "--",
        std::string("-- Host: ") + hostPort,
        "--",
        "-- MySQL Server Version: " + serverVersion_,
        "--",
        "-- " + FormatTime("%Y-%m-%d %H:%M:%S", static_cast<int64_t>(std::time(nullptr))),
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
    return header;
}

int CBackupToFileCallBack::WriteBuffer() {
    if (buffer_.empty())
        return 1;
    // On failure the buffer is kept, so the callers can quote its beginning in their error line.
    if (AppendTextToFile(fd_, buffer_) != kAppendDone)
        return 0;
    buffer_.clear();
    buffered_ = 0;
    return 1;
}

int CBackupToFileCallBack::CloseBackupFile() {
    // With no file open this counts as success, so closing twice does no harm.
    if (fd_ < 0)
        return 1;
    if (WriteBuffer() == 0)
        return 0;
    // Some file systems report a write error only at close, so the result counts. The descriptor
    // is given up and the file listed in either case.
    const int rc = ::close(fd_);
    fd_ = -1;
    parser_.ResetObjectTree();
    writtenFiles_.push_back(outputFolder_ + currentName_);
    return rc == 0 ? 1 : 0;
}

int CBackupToFileCallBack::DeleteWrittenFiles() {
    // Covers only files that went through CloseBackupFile; one still open is not on the list.
    for (const std::string& path : writtenFiles_)
        ::unlink(path.c_str());
    writtenFiles_.clear();
    return 1;
}

void CBackupToFileCallBack::GetWrittenFiles(std::string& folder,
                                            std::vector<std::string>& files) const {
    folder = outputFolder_;
    files = writtenFiles_;
}

int CBackupToFileCallBack::OnSqlText(std::string text) {
    if (ErrorFlag != 0)
        return 0;
    if (StopSeen())
        return 0;
    // The pause comes before the selection test, so statements that are then left out are slowed
    // down as well.
    if (DelayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayMilliseconds));
    else
        std::this_thread::yield();
    // A type other than 0 is filtered by the task's selection. Returning 1 for a statement left
    // out lets the engine go on. The shortened text serves the test only; what is written keeps
    // its semicolon and line end.
    if (BackupType != 0 && StatementInSelection(parser_, StatementOf(text), objects_, 1) != 1)
        return 1;
    if (BatchSize > 0) {
        // BatchSize counts statements, not bytes, and the buffer is written before the next one is
        // added: with 3, the fourth call writes the first three and then buffers its own.
        if (buffered_ >= BatchSize && WriteBuffer() == 0) {
            LogError("Failed to write file: \"" + ShortenName(buffer_) + "\"!");
            return 0;
        }
        try {
            buffer_ += text;
        } catch (const std::bad_alloc&) {
            LogError("Failed to write buffer, not enough memory!");
            return 0;
        }
        ++buffered_;
        return 1;
    }
    if (AppendTextToFile(fd_, text) != kAppendDone) {
        LogError("Failed to write file: \"" + ShortenName(text) + "\"!");
        return 0;
    }
    return 1;
}

int CBackupToFileCallBack::OnMessage(int code, std::string text) {
    // Step events are taken first. Their text is the object's name, which is kept for failure
    // events that follow.
    if (const char* step = ObjectStepText(code)) {
        object_ = text;
        LogGeneral(Format2(step, database_, object_));
        return 0;
    }
    switch (code) {
        case 0:
            database_ = text;
            LogGeneral(Format1("Backing up the database: %s...", database_));
            return 0;
        case 1:
            LogGeneral(Format1("Completed backing up the database: %s.", database_));
            if (clearDatabase_ != 0)
                database_.clear();
            return 0;
        case 16:
            database_ = text;
            LogGeneral(Format1("Backing up view records in the database: %s...", database_));
            return 0;
        case 18:
            LogGeneral("Backing up the tablespaces...");
            return 0;
        case 3:
        case 5:
        case 7:
        case 9:
        case 11:
        case 13:
        case 15:
        case 17:
        case 19:
            // Forgets the finished object, so that a later failure is not logged under its name.
            object_.clear();
            LogGeneral("Completed.");
            return 0;
        case kEventNextBackupFile: {
            database_ = text;
            std::string nameTemplate = nameTemplate_;
            // Files of different databases written in the same second would share a name.
            if (nameTemplate.find("%DATABASE%") == std::string::npos)
                nameTemplate += "_%DATABASE%";
            ExpandFileNameTemplateNow(nameTemplate, *this, currentName_, true);
            LogGeneral(Format1("Creating file: %s.", currentName_));
            if (OpenBackupFile(outputFolder_, currentName_, serverVersion_, 0) == 0) {
                LogError("Failed to create file!");
                ErrorFlag = 1;
            }
            return 0;
        }
        case kEventCloseBackupFile:
            if (CloseBackupFile() == 0) {
                // After a failed write the buffer still holds the text that did not reach the
                // file.
                LogError("Failed to write file: \"" + ShortenName(buffer_) + "\"!");
                ErrorFlag = 1;
            }
            database_.clear();
            return 0;
        case 22:
            LogGeneral(Format1("Backing up the incremental data on %s...", text));
            return 0;
        case kEventTablesOutsideSnapshot:
            LogGeneral(SinkEventText(kSinkBackupToFile, code, database_, object_, text));
            return 0;
        // Most failure lines take their name from the database or object remembered from earlier
        // events; -34 and -36 use the text that comes with them.
        case -17:
            LogError("Failed to get any databases in the backup queue!");
            return 0;
        case -19:
            LogError("Failed to back up the tablespaces!");
            return 0;
        case -20:
            LogError(Format1("Failed to back up the database: \"%s\"!", database_));
            return 0;
        case -24:
        case -25:
        case -26:
        case -27:
        case -35:
            LogError(Format1("Failed to back up the tables: \"%s\"!", object_));
            return 0;
        case -28:
            LogError(Format1("Failed to back up the view: \"%s\"", object_));
            return 0;
        case -29:
            LogError(Format1("Failed to back up the trigger: \"%s\"!", object_));
            return 0;
        case -31:
            LogError(Format1("Failed to back up the function: \"%s\"!", object_));
            return 0;
        case -32:
            LogError(Format1("Failed to back up the procedure: \"%s\"!", object_));
            return 0;
        case -33:
            LogError(Format1("Failed to back up the even: \"%s\"!", object_));
            return 0;
        case -34:
            LogError(Format1("Failed to use database: \"%s\"!", text));
            return 0;
        case -36:
            LogError(Format1("Failed to extract incremental data from the MySQL log file: \"%s\"!",
                             text));
            return 0;
        default:
            break;
    }
    // These codes share one general line. A code that matches neither this test nor a case above
    // passes without a log entry.
    if ((code <= -1 && code >= -16) || code == -18 || code == -21 || code == -23 || code == -37)
        LogError("Failed to set MySQL server!");
    return 0;
}

int CBackupToFileCallBack::OnProgress(int kind, int count) {
    if (ErrorFlag != 0)
        return 0;
    if (StopSeen())
        return 0;
    // Kind 0 announces the total, kind 1 adds finished steps to a running sum.
    if (kind == 0) {
        total_ = count;
    } else if (kind == 1) {
        done_ += count;
        // Without a total there is nothing to divide by. The division is done in double, as
        // integers would give 0 until the end; the cast then cuts the fraction, so 2 of 3 steps
        // show as 66.
        if (total_ > 0) {
            StoreProgressPercent(item_,
                                 static_cast<int32_t>(static_cast<double>(done_) / total_ * 100.0),
                                 lastPercent_);
        }
    }
    return 1;
}
