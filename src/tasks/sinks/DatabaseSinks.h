#pragma once
// The sinks that execute the engine's SQL on a destination server (backups and restores from
// one server to another, restores from files), and the run-log texts of the engine's events
// shared by every sink.
// Thread safety: a sink runs on the task's worker thread only; it reaches the shared world
// through AddTaskLog, the item's progress and SignalStatusChanged.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/LogRecords.h"
#include "model/SelectionRecords.h"
#include "tasks/sinks/SelectionFilter.h"

class CMySQLSession;
class CStatementRunner;
class CTaskListItem;

// Which sink speaks: the texts of an event differ between them.
enum SinkKind : int32_t {
    kSinkBackupToFile = 0,
    kSinkBackupToDatabase = 1,
    kSinkRestoreToDatabase = 2,
};

// What an event does to the sink's current names, or to its output.
enum SinkEventEffect : int32_t {
    kEffectNone = 0,
    kEffectSetDatabase,    // db := text
    kEffectClearDatabase,  // db := "" (after the text is made)
    kEffectSetObject,      // obj := text
    kEffectClearObject,    // obj := ""
    kEffectNextOutput,     // the file sink opens its next file
    kEffectCloseOutput,    // the file sink closes its file, db := ""
};

// What fills the text's "%s" places.
enum SinkEventArgs : int32_t {
    kArgsNone = 0,
    kArgsDatabase,        // db
    kArgsDatabaseObject,  // db, obj
    kArgsObject,          // obj
    kArgsText,            // the event's own text
};

struct SinkEventEntry {
    int32_t code;
    int32_t effect;
    int32_t args;
    const char* backupText;   // backup sinks; null: nothing is logged
    const char* restoreText;  // restore sink
    const char* fileText;     // the file sink's text where it differs from backupText
};

// Every event code the sinks act on; codes missing here are neither logged nor acted on.
extern const SinkEventEntry kSinkEventTable[];
extern const size_t kSinkEventTableSize;
// The entry of `code`, or null.
const SinkEventEntry* FindSinkEvent(int32_t code);
// The text `kind` logs for `code` with its places filled; "" when it logs nothing. A code
// below 0 is logged as an error record.
std::string SinkEventText(int32_t kind, int32_t code, const std::string& database,
                          const std::string& object, const std::string& text);

// Results of CDatabaseSinkBase::ExecutePending.
constexpr int kQueueRan = 0;
constexpr int kQueueFailed = 1;

// The state and behaviour the two to-database sinks share.
class CDatabaseSinkBase : public CMySQLCallBackBase {
  public:
    CDatabaseSinkBase(CTaskListItem* item, CLogRecord* record, std::string* errorText,
                      int32_t kind);
    ~CDatabaseSinkBase();

    int OnSqlText(std::string text) override;
    int OnMessage(int code, std::string text) override;
    int OnProgress(int kind, int count) override;
    // The tables the sink's selection filter leaves out (every table is kept without one).
    bool KeepsChangesTo(const std::string& database, const std::string& table) override;
    // Handed to the selection filter (none without one).
    void OnTriggerReach(CTriggerReach* reach) override;
    bool TakesTriggerReach() override;
    void OnLeftOutRowsChange(const std::string& database, const std::string& table,
                             uint8_t changes) override;

    // Executes the queued statements in order, and those the runner still holds: kQueueRan
    // when each ran or its failure is allowed, kQueueFailed when one failed and the task does
    // not continue on errors, or the destination's connection is gone (the queue is emptied either
    // way). The driver calls it once more after the engine returned: the end of the output,
    // where the selection filter gives up what it holds.
    int ExecutePending();

    // Runs the queued statements and those the runner holds, as ExecutePending does, but not
    // what the selection filter holds: the output goes on. kQueueRan or kQueueFailed.
    int ExecuteGiven();

    // True once the source's connection is gone (Source set and lost).
    bool SourceLost() const;

    // While set, a stop request waits and a lost source is not looked at: the statements
    // that end a transaction run whole, so that the run knows whether the destination
    // committed it.
    bool StopsHeld = false;

    int32_t Cancelled = 0;
    int32_t BatchSize = 0;  // statements held before they run; 0 = each at once
    CTaskListItem* Item;
    CLogRecord* Record;
    std::string* ErrorText;
    CMySQLSession* Destination = nullptr;  // set by the driver once connected
    // The session the engine reads (set by the driver, may stay null): once its connection is
    // gone the sink stops the engine and logs no further failure events of it.
    CMySQLSession* Source = nullptr;
    // Set when the source's or the destination's connection was found gone.
    int32_t ConnectionLost = 0;
    // Databases whose dump began (event 0): a full copy that read none copied nothing.
    int32_t DatabasesRead = 0;
    int64_t Total = 0;
    int64_t Done = 0;
    int32_t TaskId = 0;
    int32_t LogKey = 0;
    int32_t ContinueOnError = 0;
    std::string LineEnd = "\r\n";
    std::string Database;
    std::string Object;
    std::vector<std::string> Queue;
    int32_t LastPercent = 0;

  protected:
    // The filter of the statements that are to run at all (the backup sink's); null: every
    // statement runs.
    virtual CSelectionFilter* Selection();
    // Queues or runs one statement: 1 go on, 0 stop.
    int Run(std::string text);
    // ExecutePending without the end of the filter's output; `finish` ends the runner's
    // multi-statement mode too.
    int RunQueue(bool finish = true);
    // The runner of the destination's statements (made once Destination is set; null before).
    CStatementRunner* Runner();
    // A runner's result as the engine's answer: 1 go on, 0 stop (ConnectionLost set when the
    // destination's connection is gone).
    int Outcome(int rc);
    bool StopRequested();
    // StopRequested, or the source's connection gone (ConnectionLost set): the engine stops.
    bool MustStop();

    const int32_t kind_;
    int32_t delay_ = 0;
    std::unique_ptr<CStatementRunner> runner_;
};

// Copies a backup of the source straight into the destination server.
class CBackupToDatabaseCallBack : public CDatabaseSinkBase {
  public:
    CBackupToDatabaseCallBack(CTaskListItem* item, CLogRecord* record, std::string* errorText);

    // The backup type: any but full keeps only the statements about the task's selection.
    int32_t Filter = 0;

  protected:
    CSelectionFilter* Selection() override;

  private:
    CSelectionFilter filter_;
};

// Restores from one server into another.
class CRestoreToDatabaseCallBack : public CDatabaseSinkBase {
  public:
    CRestoreToDatabaseCallBack(CTaskListItem* item, CLogRecord* record, std::string* errorText);
};

// The script reader's sink of a restore from backup files: keeps the percent over all files
// and runs the statements the reader completes, a batch at a time.
class CRestoreFormFileCallBack : public CAnalyzeCallBackBase {
  public:
    // Binds the sink and zeroes its counters.
    void Init(CLogRecord* record, CTaskListItem* item, std::string* errorText,
              CSqlScriptParser* parser, CMySQLSession* destination);

    int OnAnalyzeProgress(int kind, uint64_t amount) override;

    int32_t Cancelled = 0;
    int32_t FileCount = 0;
    int32_t PartCount = 0;
    int32_t PartIndex = 0;
    int32_t FileIndex = 0;
    int32_t BatchSize = 0;
    int32_t StatementCount = 0;
    CTaskListItem* Item = nullptr;
    CLogRecord* Record = nullptr;
    std::string* ErrorText = nullptr;
    CSqlScriptParser* Parser = nullptr;
    CMySQLSession* Destination = nullptr;
    // Where the statements go (may be null: each batch then runs whole before the reader goes
    // on); the driver flushes it at the end of each file.
    CStatementRunner* Runner = nullptr;
    int64_t Total = 0;
    int64_t Position = 0;
    int64_t Pending = 0;
    int32_t TwoStep = 0;
    int32_t LastPercent = 0;
    // Statements the reader completed in the current file (the driver zeroes it per file).
    int64_t FileStatements = 0;
    // Set when the text read holds a NUL byte in code (CSqlScriptParser::NulInCode): the
    // sink then stops the reader before running anything more of it.
    int32_t NotSqlText = 0;

    // The percent the counters give for position `p` of the current measure (0 while any
    // divisor is 0).
    int32_t PercentAt(int64_t p) const;
};

// Stores `percent` in the item when it differs from `last` and signals the change.
void StoreProgressPercent(CTaskListItem* item, int32_t percent, int32_t& last);
