/*
 * Runs the SQL text of a backup or restore engine on a destination MySQL server and turns the
 * engine's numbered events into run-log records and a percentage. In the to-database sinks a
 * statement passes a stop check, then an optional selection filter, then either a queue or the
 * statement runner, whose result becomes the answer 1 (go on) or 0 (stop). Events are looked up in
 * one table that holds both their wording and their effect on the current database and object
 * names, which later texts reuse. Destination must be set before statements arrive, and
 * ExecutePending must follow the last one, because queue, filter and runner may still hold some.
 * The file-restore sink works separately: Init binds it, then it follows the script reader's
 * progress and runs completed statements in batches.
 */
#include "tasks/sinks/DatabaseSinks.h"

#include <new>

#include "engine/EngineEventCode.h"
#include "engine/session/MySQLSession.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/StatementRunner.h"

namespace {

// Shared by the rows for failed server settings: both to-database kinds log this wording, while
// the file kind gets kSetServerFile through the row's fileText.
constexpr const char* kSetServerDb = "Failed to set source MySQL server!";
constexpr const char* kSetServerFile = "Failed to set MySQL server!";
// Steps that only read from the server: their failure is no failed setting.
constexpr const char* kReadBinlog = "Failed to read the binary log of the MySQL server!";
constexpr const char* kReadMasterStatus = "Failed to read the master status of the MySQL server!";
constexpr const char* kReadSlaveStatus = "Failed to read the replica status of the MySQL server!";
constexpr const char* kReadServerTime = "Failed to read the current time of the MySQL server!";
// Only a chain's full backup reports it; no restore does.
constexpr const char* kOutsideSnapshot =
    "Tables without transactions are read outside the snapshot, so changes made to them "
    "during this backup may be applied again by the chain's next backup: %s.";
// A trigger goes only with its table: its CREATE TRIGGER would fail where the table is missing.
constexpr const char* kTriggersLeftOut =
    "The selection leaves out the tables of these selected triggers, so they are left out "
    "with them: %s.";
// A login without TRIGGER is shown no trigger: "none" is no answer.
constexpr const char* kTriggersUnseen =
    "The task's login cannot see the triggers of the database %s, so the backup cannot tell "
    "which of them go with the tables the selection leaves out, nor back up those of the tables "
    "it keeps.";

}  // namespace

// clang-format off
const SinkEventEntry kSinkEventTable[] = {
    {0, kEffectSetDatabase, kArgsDatabase, "Backing up the database: %s...", "Restoring the database: %s...", nullptr},
    {1, kEffectClearDatabase, kArgsDatabase, "Completed backing up the database: %s.", "Completed.", nullptr},
    {2, kEffectSetObject, kArgsDatabaseObject, "Backing up the table: %s.%s...", "Restoring the table: %s.%s...", nullptr},
    {4, kEffectSetObject, kArgsDatabaseObject, "Backing up the view structure: %s.%s...", "Restoring the view structure: %s.%s...", nullptr},
    {6, kEffectSetObject, kArgsDatabaseObject, "Backing up the view records: %s.%s...", "Restoring the view records: %s.%s...", nullptr},
    {8, kEffectSetObject, kArgsDatabaseObject, "Backing up the trigger: %s.%s...", "Restoring the trigger: %s.%s...", nullptr},
    {10, kEffectSetObject, kArgsDatabaseObject, "Backing up the function: %s.%s...", "Restoring the function: %s.%s...", nullptr},
    {12, kEffectSetObject, kArgsDatabaseObject, "Backing up the procedure: %s.%s...", "Restoring the procedure: %s.%s...", nullptr},
    {14, kEffectSetObject, kArgsDatabaseObject, "Backing up the event: %s.%s...", "Restoring the event: %s.%s...", nullptr},
    {16, kEffectSetDatabase, kArgsDatabase, "Backing up view records in the database: %s...", "Restoring view records in the database: %s...", nullptr},
    {18, kEffectNone, kArgsNone, "Backing up the tablespaces...", "Restoring the tablespaces...", nullptr},
    {3, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {5, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {7, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {9, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {11, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {13, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {15, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {17, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {19, kEffectClearObject, kArgsNone, "Completed.", "Completed.", nullptr},
    {20, kEffectNextOutput, kArgsNone, nullptr, nullptr, nullptr},
    {21, kEffectCloseOutput, kArgsNone, nullptr, nullptr, nullptr},
    {22, kEffectNone, kArgsText, "Backing up the incremental data on %s...", "Restoring up the incremental data on %s...", nullptr},
    {23, kEffectNone, kArgsText, kOutsideSnapshot, kOutsideSnapshot, nullptr},
    {24, kEffectNone, kArgsText, kTriggersLeftOut, kTriggersLeftOut, nullptr},
    {-17, kEffectNone, kArgsNone, "Failed to get any databases in the backup queue!", "Failed to get any databases in the restore queue!", nullptr},
    {-19, kEffectNone, kArgsNone, "Failed to back up the tablespaces!", "Failed to restore the tablespaces!", nullptr},
    {-20, kEffectNone, kArgsDatabase, "Failed to back up the database: \"%s\"!", "Failed to restore the database: \"%s\"!", nullptr},
    {-24, kEffectNone, kArgsObject, "Failed to back up the tables: \"%s\"!", "Failed to restore the tables: \"%s\"!", nullptr},
    {-25, kEffectNone, kArgsObject, "Failed to back up the tables: \"%s\"!", "Failed to restore the tables: \"%s\"!", nullptr},
    {-26, kEffectNone, kArgsObject, "Failed to back up the tables: \"%s\"!", "Failed to restore the tables: \"%s\"!", nullptr},
    {-27, kEffectNone, kArgsObject, "Failed to back up the tables: \"%s\"!", "Failed to restore the tables: \"%s\"!", nullptr},
    {-35, kEffectNone, kArgsObject, "Failed to back up the tables: \"%s\"!", "Failed to restore the tables: \"%s\"!", nullptr},
    {-28, kEffectNone, kArgsObject, "Failed to back up the view: \"%s\"", "Failed to restore the view: \"%s\"", nullptr},
    {-29, kEffectNone, kArgsObject, "Failed to back up the trigger: \"%s\"!", "Failed to restore the trigger: \"%s\"!", nullptr},
    {-31, kEffectNone, kArgsObject, "Failed to back up the function: \"%s\"!", "Failed to restore the function: \"%s\"!", nullptr},
    {-32, kEffectNone, kArgsObject, "Failed to back up the procedure: \"%s\"!", "Failed to restore the procedure: \"%s\"!", nullptr},
    {-33, kEffectNone, kArgsObject, "Failed to back up the even: \"%s\"!", "Failed to restore the even: \"%s\"!", nullptr},
    {-34, kEffectNone, kArgsText, "Failed to use database: \"%s\"!", "Failed to use database: \"%s\"!", nullptr},
    {-36, kEffectNone, kArgsText, "Failed to extract incremental data from the MySQL log file: \"%s\"!", "Failed to extract incremental data from the MySQL log file: \"%s\"!", nullptr},
    {-1, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-2, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-3, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-4, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-5, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-6, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-7, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-8, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-9, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-10, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-11, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-12, kEffectNone, kArgsNone, kReadBinlog, kReadBinlog, nullptr},
    {-13, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-14, kEffectNone, kArgsNone, kReadMasterStatus, kReadMasterStatus, nullptr},
    {-15, kEffectNone, kArgsNone, kReadSlaveStatus, kReadSlaveStatus, nullptr},
    {-16, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-18, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-21, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-23, kEffectNone, kArgsNone, kSetServerDb, kSetServerDb, kSetServerFile},
    {-37, kEffectNone, kArgsNone, kReadServerTime, kReadServerTime, nullptr},
    {-38, kEffectNone, kArgsText, kTriggersUnseen, kTriggersUnseen, nullptr},
};
// clang-format on
const size_t kSinkEventTableSize = sizeof(kSinkEventTable) / sizeof(kSinkEventTable[0]);

// Scans from the top, so the first row with a code wins and codes must stay unique. The result
// points into the constant table and is not to be freed.
const SinkEventEntry* FindSinkEvent(int32_t code) {
    for (size_t i = 0; i < kSinkEventTableSize; ++i) {
        if (kSinkEventTable[i].code == code)
            return &kSinkEventTable[i];
    }
    return nullptr;
}

// Chooses a format by kind, then fills it from the names the caller passes. Kind
// kSinkRestoreToDatabase with code 2, database "shop" and object "orders" gives "Restoring the
// table: shop.orders...".
std::string SinkEventText(int32_t kind, int32_t code, const std::string& database,
                          const std::string& object, const std::string& text) {
    const SinkEventEntry* e = FindSinkEvent(code);
    if (e == nullptr)
        return "";
    const char* format = kind == kSinkRestoreToDatabase ? e->restoreText : e->backupText;
    // A null fileText means the file kind shares backupText: code -1 switches to kSetServerFile
    // here, whereas code -12 keeps kReadBinlog.
    if (kind == kSinkBackupToFile && e->fileText != nullptr)
        format = e->fileText;
    // Codes 20 and 21 end here: they have an effect on the output but no wording, and callers log
    // nothing for an empty text.
    if (format == nullptr)
        return "";
    // The arguments depend on the code alone, not on the text chosen. Code 1 passes the database
    // name even for its restore text "Completed.", which has no place for it.
    switch (e->args) {
        case kArgsDatabase:
            return FormatRunLog(format, {database});
        case kArgsDatabaseObject:
            return FormatRunLog(format, {database, object});
        case kArgsObject:
            return FormatRunLog(format, {object});
        case kArgsText:
            return FormatRunLog(format, {text});
        default:
            return FormatRunLog(format, {});
    }
}

// `last` belongs to the caller and remembers the percentage between calls, so that many small
// progress steps within one percent cause a single signal.
void StoreProgressPercent(CTaskListItem* item, int32_t percent, int32_t& last) {
    if (percent == last)
        return;
    last = percent;
    if (item != nullptr)
        item->Progress = percent;
    SignalStatusChanged();
}

// ---- To-database sinks

CDatabaseSinkBase::CDatabaseSinkBase(CTaskListItem* item, CLogRecord* record,
                                     std::string* errorText, int32_t kind)
    : Item(item), Record(record), ErrorText(errorText), kind_(kind) {
    // The task's settings are copied once, here, so a change to the task during the run does not
    // reach this sink. Without an item the defaults of the class stay, including the "\r\n" line
    // end.
    if (Item != nullptr) {
        TaskId = Item->TaskId();
        LogKey = Item->LogKey.load();
        Item->WithTask([this](const CTaskRecord& t) {
            const CDumpAdvancedSettings& a = t.BackupOptions.AdvancedSettings;
            ContinueOnError = a.ContinueEvenIfError;
            if (a.UseLinesTerminated != 0)
                LineEnd = DecodeEscapes(a.LinesTerminated);
        });
    }
    delay_ = g_SystemOptions.Snapshot().Delay;
}

// This is also the stop test handed to the statement runner, so StopsHeld delays a stop there as
// well as in the engine's callbacks. Cancelled is set only when a stop is really acted on.
bool CDatabaseSinkBase::StopRequested() {
    if (StopsHeld)
        return false;
    if (Item != nullptr && RunStopRequested(*Item)) {
        Cancelled = 1;
        return true;
    }
    return false;
}

bool CDatabaseSinkBase::SourceLost() const {
    return Source != nullptr && Source->ConnectionLost();
}

// StopsHeld has to be tested here too: StopRequested answers false while it is set, and the code
// would otherwise go on to the source check. A stop request is tested before the connection, so
// when both apply only Cancelled is set.
bool CDatabaseSinkBase::MustStop() {
    if (StopsHeld)
        return false;
    if (StopRequested())
        return true;
    if (SourceLost()) {
        ConnectionLost = 1;
        return true;
    }
    return false;
}

// The base has no filter, and the restore sink keeps this answer, so its statements go straight to
// Run.
CSelectionFilter* CDatabaseSinkBase::Selection() {
    return nullptr;
}

// Takes one statement from the engine and answers 1 to go on or 0 to stop. The steps are: stop
// check, removal of the line end, delay, filter, then Run for what is kept.
int CDatabaseSinkBase::OnSqlText(std::string text) {
    if (MustStop())
        return 0;
    // Exactly one configured line end is removed; only when the text does not end with it are all
    // trailing CR and LF characters dropped. With "\r\n" configured, "SELECT 1;\r\n" and "SELECT
    // 1;\n\n" both become "SELECT 1;". The size test comes first because the subtraction would
    // wrap around for a text shorter than LineEnd.
    if (!LineEnd.empty() && text.size() >= LineEnd.size() &&
        text.compare(text.size() - LineEnd.size(), LineEnd.size(), LineEnd) == 0) {
        text.resize(text.size() - LineEnd.size());
    } else {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    }
    // The delay comes before the filter, so statements that the filter then drops are slowed as
    // well.
    SleepStatementDelay(delay_);
    CSelectionFilter* filter = Selection();
    if (filter == nullptr)
        return Run(std::move(text));
    // The length is read before the call because the text is moved into the same argument list,
    // and the order in which arguments are evaluated is not fixed.
    const size_t statement = text.size();
    CFilterRecords records;
    // The filter passes kept statements back through the callback, which turns Run's 0 into false.
    // Its own messages are gathered in `records` and logged afterwards.
    const bool taken = filter->Take(
        std::move(text), statement, [this](std::string kept) { return Run(std::move(kept)) != 0; },
        records);
    // A failure of the filter's own (its temporary file) is an error of the run; a statement
    // that failed to run was told by the runner.
    if (!filter->Failure().empty())
        records.Errors.push_back(filter->Failure());
    // Errors go to the run log and to ErrorText, notices to the run log only. Neither decides the
    // answer to the engine, which depends on `taken` alone.
    if (Record != nullptr) {
        for (const std::string& error : records.Errors) {
            const std::string line = AddTaskLog(*Record, kLogError, error);
            if (ErrorText != nullptr)
                *ErrorText += line;
        }
        for (const std::string& notice : records.Notices)
            AddTaskLog(*Record, kLogGeneral, notice);
    }
    return taken ? 1 : 0;
}

// The filter's unseen record is asked for and logged before the reach is handed over. The
// hand-over itself does not depend on Record or on whether anything was logged.
void CDatabaseSinkBase::OnTriggerReach(CTriggerReach* reach) {
    CSelectionFilter* filter = Selection();
    if (filter == nullptr)
        return;
    if (const std::string unseen = filter->UnseenRecord(); !unseen.empty() && Record != nullptr) {
        const std::string line = AddTaskLog(*Record, kLogError, unseen);
        if (ErrorText != nullptr)
            *ErrorText += line;
    }
    filter->SetTriggerReach(reach);
}

bool CDatabaseSinkBase::TakesTriggerReach() {
    const CSelectionFilter* filter = Selection();
    return filter != nullptr && filter->FollowsTriggerReach();
}

// The filter is asked only when there is a Record to log its errors in. Nothing is returned, so an
// error here is recorded without stopping the engine at this point.
void CDatabaseSinkBase::OnLeftOutRowsChange(const std::string& database, const std::string& table,
                                            uint8_t changes) {
    CSelectionFilter* filter = Selection();
    if (filter == nullptr || Record == nullptr)
        return;
    CFilterRecords records;
    filter->LeftOutRowsChange(database, table, changes, records);
    for (const std::string& error : records.Errors) {
        const std::string line = AddTaskLog(*Record, kLogError, error);
        if (ErrorText != nullptr)
            *ErrorText += line;
    }
}

bool CDatabaseSinkBase::KeepsChangesTo(const std::string& database, const std::string& table) {
    const CSelectionFilter* filter = Selection();
    return filter == nullptr || filter->KeepsChangesTo(database, table);
}

// With a batch size the statement is only queued, and 1 then says nothing about its execution: a
// failure shows when the queue runs. Without one it goes to the runner immediately.
int CDatabaseSinkBase::Run(std::string text) {
    if (BatchSize > 0) {
        // A full queue runs when the next statement arrives, before that one is added. With
        // BatchSize 3, the fourth call runs the first three and then queues the fourth, so the
        // final statements are left for ExecutePending. The default argument also ends the
        // runner's multi-statement mode after each batch.
        if (static_cast<int64_t>(Queue.size()) >= BatchSize && RunQueue() == kQueueFailed)
            return 0;
        // Large dumps can exhaust memory while queued, so a failed allocation becomes a logged
        // error and a stop instead of an exception passing through the engine.
        try {
            Queue.push_back(std::move(text));
        } catch (const std::bad_alloc&) {
            if (ErrorText != nullptr && Record != nullptr)
                *ErrorText +=
                    AddTaskLog(*Record, kLogError, "Failed to write buffer, not enough memory!");
            return 0;
        }
        return 1;
    }
    // Runner() is called for its side effect of creating runner_, which the same expression then
    // uses. Without a Destination the statement counts as failed.
    return Outcome(Runner() != nullptr ? runner_->Add(std::move(text)) : kScriptStatementFailed);
}

// Defined here, where CStatementRunner is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
CDatabaseSinkBase::~CDatabaseSinkBase() = default;

// Created on first use because Destination is set after construction. ContinueOnError is read at
// that moment, so it must have its final value before the first statement. The callback captures
// `this`, which is valid because the sink owns the runner. It asks StopRequested rather than
// MustStop, so the runner does not look at the source's connection.
CStatementRunner* CDatabaseSinkBase::Runner() {
    if (runner_ == nullptr && Destination != nullptr)
        runner_ = std::make_unique<CStatementRunner>(*Destination, Record, ErrorText,
                                                     ContinueOnError != 0, delay_,
                                                     [this] { return StopRequested(); });
    return runner_.get();
}

// Every result but kScriptDone stops the engine. Only a lost connection is noted here; a stop
// request is already noted in Cancelled by the callback given to the runner.
int CDatabaseSinkBase::Outcome(int rc) {
    if (rc == kScriptConnectionLost)
        ConnectionLost = 1;
    return rc == kScriptDone ? 1 : 0;
}

int CDatabaseSinkBase::ExecutePending() {
    // What the filter releases goes directly into Queue, past Run and its batch limit. It
    // therefore lands behind the statements already queued and runs after them, in the RunQueue
    // call below.
    if (CSelectionFilter* filter = Selection(); filter != nullptr) {
        // The end of the engine's output: the settings the filter still holds run too.
        const bool held = filter->Finish([this](std::string text) {
            Queue.push_back(std::move(text));
            return true;
        });
        if (!held) {
            if (Record != nullptr) {
                const std::string line = AddTaskLog(*Record, kLogError, filter->Failure());
                if (ErrorText != nullptr)
                    *ErrorText += line;
            }
            return kQueueFailed;
        }
    }
    return RunQueue();
}

int CDatabaseSinkBase::ExecuteGiven() {
    return RunQueue(false);
}

// The queue is moved to a local first, so after a failure the statements not yet reached are
// discarded and cannot run again in a later call.
int CDatabaseSinkBase::RunQueue(bool finish) {
    std::vector<std::string> queue = std::move(Queue);
    // A moved-from vector has no guaranteed content, so clearing it makes sure that the next batch
    // starts empty.
    Queue.clear();
    // Without a Destination even an empty queue counts as failed.
    if (Runner() == nullptr)
        return kQueueFailed;
    for (std::string& statement : queue) {
        if (Outcome(runner_->Add(std::move(statement))) == 0)
            return kQueueFailed;
    }
    // The runner may still hold statements that Add accepted, so success is known only after this
    // last call. Finish also ends the multi-statement mode, while Flush leaves it on for the
    // output that follows.
    const int rc = finish ? runner_->Finish() : runner_->Flush();
    return Outcome(rc) == 0 ? kQueueFailed : kQueueRan;
}

// Logs an engine event and keeps the current names up to date; the return value is 0 on every
// path. With Database "shop", code 2 and text "orders" set Object and log "Backing up the table:
// shop.orders...", and code 3 later clears Object. Codes without a table row are dropped before
// the runner is touched.
int CDatabaseSinkBase::OnMessage(int code, std::string text) {
    const SinkEventEntry* e = FindSinkEvent(code);
    if (e == nullptr)
        return 0;
    // The statements of the step before run before its next record is logged, so that their
    // failures stand where they did. A failure shows in the next OnSqlText.
    if (runner_ != nullptr && code >= 0)
        Outcome(runner_->Flush());
    // After a stop or a lost connection (of either side) the engine's last steps fail for
    // that reason alone, and none of them was done: nothing more is said of them.
    if (MustStop() || ConnectionLost != 0)
        return 0;
    // Counted after the stop check, so a database announced once the run has stopped does not
    // count as read.
    if (code == kEventDatabaseBegin)
        ++DatabasesRead;
    // The name is stored before the text is made, since the text is filled from Database and
    // Object. A failure code such as -24 sets no name and reports the object stored last.
    if (e->effect == kEffectSetDatabase)
        Database = text;
    else if (e->effect == kEffectSetObject)
        Object = text;
    const std::string message = SinkEventText(kind_, code, Database, Object, text);
    if (!message.empty() && Record != nullptr) {
        // The returned line is added to ErrorText for general records as well as for errors.
        std::string line = AddTaskLog(*Record, code < 0 ? kLogError : kLogGeneral, message);
        if (ErrorText != nullptr)
            *ErrorText += line;
    }
    // Clearing waits until the record is made, so that code 1 can still name the database it
    // completes. The two output effects match no branch here and change nothing in this sink.
    if (e->effect == kEffectClearDatabase)
        Database.clear();
    else if (e->effect == kEffectClearObject)
        Object.clear();
    return 0;
}

// Kind 0 gives the total and kind 1 an increment, not a position; other kinds are accepted without
// effect.
int CDatabaseSinkBase::OnProgress(int kind, int count) {
    if (MustStop())
        return 0;
    if (kind == 0) {
        Total = count;
    } else if (kind == 1) {
        Done += count;
        // The division is done in double and then cut down: 199 of 200 gives 99, not 100. A Total
        // of 0 gives 0 instead of dividing by it.
        const int32_t percent =
            Total > 0 ? static_cast<int32_t>(double(Done) / double(Total) * 100.0) : 0;
        StoreProgressPercent(Item, percent, LastPercent);
    }
    return 1;
}

CBackupToDatabaseCallBack::CBackupToDatabaseCallBack(CTaskListItem* item, CLogRecord* record,
                                                     std::string* errorText)
    : CDatabaseSinkBase(item, record, errorText, kSinkBackupToDatabase) {
    // The lambda returns the options by value, so the filter gets its own copy and keeps no
    // reference into the task record.
    if (item != nullptr)
        filter_.SetSelection(item->WithTask([](const CTaskRecord& t) { return t.BackupOptions; }));
}

CSelectionFilter* CBackupToDatabaseCallBack::Selection() {
    // Filter is read at each call, so the driver has to set it before the first statement. A full
    // backup bypasses filter_ completely, including its trigger and left-out-row handling.
    return Filter == kBackupFull ? nullptr : &filter_;
}

CRestoreToDatabaseCallBack::CRestoreToDatabaseCallBack(CTaskListItem* item, CLogRecord* record,
                                                       std::string* errorText)
    : CDatabaseSinkBase(item, record, errorText, kSinkRestoreToDatabase) {}

// ---- Restore from files

void CRestoreFormFileCallBack::Init(CLogRecord* record, CTaskListItem* item, std::string* errorText,
                                    CSqlScriptParser* parser, CMySQLSession* destination) {
    // BatchSize and Runner are not touched by Init and keep whatever was set in them before.
    Record = record;
    Item = item;
    ErrorText = errorText;
    Parser = parser;
    Destination = destination;
    Cancelled = 0;
    FileCount = PartCount = PartIndex = FileIndex = 0;
    StatementCount = 0;
    Total = Position = Pending = 0;
    TwoStep = 0;
    LastPercent = 0;
    FileStatements = 0;
    NotSqlText = 0;
}

// Each file gets an equal share of 100 and each part an equal share of its file, whatever their
// sizes. With FileCount 4, FileIndex 1, Total 200 and p 100, no parts give 25 + 12.5, so 37. With
// PartCount 5 and PartIndex 3 the result is 25 + 15 + 2.5, so 42. Both indexes count from 0.
int32_t CRestoreFormFileCallBack::PercentAt(int64_t p) const {
    if (FileCount <= 0)
        return 0;
    const double share = 100.0 / FileCount;
    const double part = Total > 0 ? double(p) / double(Total) : 0.0;
    double percent = 0;
    if (PartCount <= 0)
        percent = FileIndex * share + part * share;
    else
        percent = FileIndex * share + PartIndex * share / PartCount + part * share / PartCount;
    return static_cast<int32_t>(percent);
}

// Called by the script reader for each step; 0 stops the reader. A stop request is tested first,
// whatever the kind, so it also takes effect between statements.
int CRestoreFormFileCallBack::OnAnalyzeProgress(int kind, uint64_t amount) {
    if (Item != nullptr && RunStopRequested(*Item)) {
        Cancelled = 1;
        return 0;
    }
    switch (kind) {
        case 1: {
            int64_t p = 0;
            // An amount of 0 or 1 moves Position by one. A larger amount is the distance reached
            // within the current step: it replaces Pending, so with Position 100, reports of 30
            // and then 50 give 130 and 150, not 180.
            if (amount < 2) {
                p = ++Position;
            } else {
                Pending = static_cast<int64_t>(amount);
                p = Position + Pending;
            }
            StoreProgressPercent(Item, PercentAt(p), LastPercent);
            return 1;
        }
        case 2:
            // In two-step mode this ends a step and adds its distance to Position; otherwise it
            // starts a new measure of `amount`. For example, kind 3 with 1000, kind 1 with 400,
            // then kind 2 leave Position at 400, and a further kind 1 with 100 gives 500 of 1000.
            if (TwoStep != 0) {
                Position += Pending;
                Pending = 0;
            } else {
                Total = static_cast<int64_t>(amount);
                Position = Pending = 0;
            }
            return 1;
        case 3:
            // The mode stays on for later kind 2 calls until Init clears it.
            TwoStep = 1;
            Total = static_cast<int64_t>(amount);
            Position = Pending = 0;
            return 1;
        case 4: {
            // Counted before the NUL check, so the statement that reveals the NUL is included.
            ++FileStatements;
            if (Parser != nullptr && Parser->NulInCode != 0) {
                NotSqlText = 1;
                return 0;
            }
            ++StatementCount;
            // Here a batch runs as soon as it is full: with BatchSize 3 the third statement
            // triggers it, and with 0 every statement does. A shorter remainder at the end of the
            // text is not run from here.
            if (BatchSize > 0 && StatementCount < BatchSize)
                return 1;
            // Reset before the batch runs, so the next count starts at zero whatever the result.
            StatementCount = 0;
            // With any of these unset, statements are only counted and the reader goes on.
            if (Item == nullptr || Parser == nullptr || Destination == nullptr ||
                ErrorText == nullptr || Record == nullptr)
                return 1;
            const int rc =
                ExecuteScriptStatements(*ErrorText, *Item, *Parser, *Destination, *Record, Runner);
            // A cancelled batch and a failed one both stop the reader; Cancelled is what tells
            // them apart afterwards.
            if (rc == kScriptCancelled) {
                Cancelled = 1;
                return 0;
            }
            return rc == kScriptDone ? 1 : 0;
        }
        default:
            return 1;
    }
}
