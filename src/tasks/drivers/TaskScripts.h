#pragma once
// The SQL a task runs of its own: the scripts before and after its main work, the statement
// list of an "Execute SQL script" task, and the two helpers a selective restore and an
// incremental backup use to execute or filter statements.
// Thread safety: the task's worker thread only.
#include <cstdint>
#include <initializer_list>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/LogRecords.h"
#include "model/SelectionRecords.h"
#include "tasks/drivers/StatementSelection.h"

class CMySQLSession;
class CSqlScriptParser;
class CStatementRunner;
class CTaskListItem;
struct CTaskRecord;
class CTaskHost;
struct CTaskWorkerParam;

// Results of the script runners.
enum ScriptRunResult : int {
    kScriptDone = 0,
    kScriptStatementFailed = 1,  // ExecuteScriptStatements: a failure stopped the run
    kScriptCancelled = 2,
    kScriptConnectionLost = 3,  // the session's connection is gone: the run must end
};

// "1st", "2nd", "3rd", then "<n>th" (so 21 gives "21th", as the run logs have always read).
std::string StatementOrdinal(int number);

// True once the worker running `item` was asked to stop (false when no worker runs it).
bool RunStopRequested(const CTaskListItem& item);

// The option Delay, in milliseconds, slept after each statement (0: only a yield).
void SleepStatementDelay(int32_t delayMs);

// Runs a task's own script (SQLCmdBegin / SQLCmdEnd) on `session`: statements split from the
// script (a last statement without its delimiter is not run), each sent as UTF-8 text. A
// failed statement is logged with the server's error and the script goes on. kScriptDone;
// kScriptCancelled when `stop` was requested before a statement or cut one;
// kScriptConnectionLost when the session's connection is gone (logged; nothing more is sent).
int RunBeforeScript(const std::string& script, std::string& errorText, CMySQLSession& session,
                    CLogRecord& record, std::stop_token stop = {});
int RunAfterScript(const std::string& script, std::string& errorText, CMySQLSession& session,
                   CLogRecord& record, std::stop_token stop = {});

// The task's own script before (`before` true: SQLCmdBegin) or after (SQLCmdEnd) its main
// work, run by RunBeforeScript or RunAfterScript when UseSQLCmd and the script's own flag are
// set; kScriptDone when they are not.
int RunTaskOwnScript(const CTaskRecord& task, bool before, std::string& errorText,
                     CMySQLSession& session, CLogRecord& record, std::stop_token stop);

// Takes the complete statements out of `parser` into `out`, in order, and their delimiters
// into `delimiters` when given (kClientCommandRefused marks an entry that refuses a command of
// the client: never sent, its text is the error to report). The statement under way, the
// current delimiter and the rest of the splitting state stay, so splitting can go on where it
// was (also from inside the splitter's statement-done call).
void TakeCompleteStatements(CSqlScriptParser& parser, std::vector<std::string>& out,
                            std::vector<std::string>* delimiters = nullptr);

// Runs one statement of a script typed into a task (the SQL before and after it, an "Execute
// SQL script" task) on `session` as UTF-8 text, reading every result. One holding a ';' of its
// own (a DELIMITER block of several statements) runs in multi-statement mode, as the mariadb
// client sends it, so the server runs each of its statements; the first that fails fails it.
// The session's result (kSessionOk when every statement ran).
int ExecuteTypedStatement(CMySQLSession& session, const std::string& statement);

// What a statement stored in a task's statement list runs as: the statement itself, or for a
// command of the client kept there (IsKeptClientCommand) the entries carrying it out gives
// (the statements of a file, an entry refusing it), with their delimiters.
void StoredStatementEntries(const std::string& stored, std::vector<std::string>& entries,
                            std::vector<std::string>& delimiters);

// Executes the complete statements `parser` holds on `session` (bytes as they are) and takes
// them out of the parser. With the task's NotUseAllSoureFile set, only what the selection
// keeps runs (SelectStatement, with names stored cleaned by earlier builds matching too); its
// errors (renames across the selection) are logged. A failed statement is logged with the server's
// error. kScriptDone; kScriptStatementFailed when a statement failed and the task's
// ContinueEvenIfError is not set; kScriptConnectionLost when the connection is gone (whatever
// ContinueEvenIfError says); kScriptCancelled on a stop request. With `runner` (made with the
// task's ContinueEvenIfError) the statements go to it and may still wait there when this returns
// (CStatementRunner::Flush runs them); without, every one has run.
int ExecuteScriptStatements(std::string& errorText, CTaskListItem& item, CSqlScriptParser& parser,
                            CMySQLSession& session, CLogRecord& record,
                            CStatementRunner* runner = nullptr);

// The classifier's answer for a selective run: nonzero when the statement is to be left out,
// else 0 with the kind (kStatementOther, kStatementDatabase or an object kind) and the names.
int ClassifyForSelection(CSqlScriptParser& parser, int32_t& kind, std::string& database,
                         const std::string& statement, std::string& object);

// The driver of "Execute SQL script" tasks: connects to the task's source server and runs its
// SQLStatements in order, stopping at the first failure. kTaskRunSucceeded when every
// statement ran, kTaskRunFailed when the connection or a statement failed, kTaskRunCancelled
// on a stop request.
int RunScriptTask(CTaskListItem& item, std::string& errorText);
int ScriptTaskDriver(CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                     std::string& errorText);

// A statement as a run log shows it: flattened to one line (NormalizeSqlText) and shortened
// (ShortenName). What runs is the statement's own bytes.
std::string ShortenStatement(std::string_view statement);

// `format` with each "%s" or "%d" replaced by the next of `args`, in order ("%%" gives "%").
std::string FormatRunLog(std::string_view format, std::initializer_list<std::string_view> args);
