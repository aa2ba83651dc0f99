/*
 * Turns script text into single statements, runs them on a session and reports what failed. The
 * parser splits the text, TakeCompleteStatements moves the finished statements out, and they go
 * either to ExecuteTypedStatement or to a CStatementRunner. Statements and delimiters travel as
 * two lists with matching indexes, and the delimiter decides whether an entry is SQL to send or
 * the text of an error to report. A stop request is looked for before each entry. Failures go both
 * to the log record and to errorText.
 */
#include "tasks/drivers/TaskScripts.h"

#include <chrono>
#include <iterator>
#include <optional>
#include <thread>
#include <tuple>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/StatementRunner.h"

namespace {

// A refused command or a failed statement is logged and the loop goes on, so kScriptDone doesn't
// mean that every statement succeeded; only the count logged at the end tells.
int RunTaskScript(const char* headline, const std::string& script, std::string& errorText,
                  CMySQLSession& session, CLogRecord& record, std::stop_token stop) {
    CSqlScriptParser parser;
    std::vector<std::string> statements;
    std::vector<std::string> delimiters;
    // A last statement without its delimiter stays pending and is not run; the line end after
    // the script ends a command of the client on its last line.
    if (parser.SplitStatements(nullptr, script + "\n") >= 0)
        TakeCompleteStatements(parser, statements, &delimiters);
    AddTaskLog(record, kLogGeneral, FormatRunLog(headline, {std::to_string(statements.size())}));
    // Read once, so a change of the option while the script runs takes effect with the next
    // script.
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    int succeeded = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
        if (stop.stop_requested())
            return kScriptCancelled;
        // The entry holds an error text instead of SQL, so it must not reach the session; as
        // nothing was sent, the delay is skipped too.
        if (delimiters[i] == kClientCommandRefused) {
            LogRunError(record, &errorText, statements[i]);
            continue;
        }
        if (ExecuteTypedStatement(session, statements[i]) == kSessionOk) {
            ++succeeded;
        } else {
            // Tested before the failure is logged, so that a statement interrupted by the stop
            // isn't reported as an SQL error.
            if (stop.stop_requested())
                return kScriptCancelled;  // the stop cut the statement
            // The ordinal counts refused entries too: when entry 0 was refused and entry 1 fails,
            // the log says "2nd".
            if (LogStatementFailure(
                    session, record, &errorText,
                    FormatRunLog("Failed to execute the SQL statement (%s): \"%s\".",
                                 {StatementOrdinal(int(i) + 1),
                                  ShortenStatement(statements[i])})) == kStatementConnectionLost)
                return kScriptConnectionLost;
        }
        SleepStatementDelay(delay);
    }
    AddTaskLog(
        record, kLogGeneral,
        FormatRunLog("Successfully executed: %d statement(s).", {std::to_string(succeeded)}));
    return kScriptDone;
}

}  // namespace

std::string FormatRunLog(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 64);
    auto next = args.begin();
    // Arguments are appended to the output and never scanned again, so a "%s" inside a logged
    // statement stays as it is. A placeholder without an argument left gives nothing, surplus
    // arguments are ignored, and a lone or unknown "%" is copied. For example "%d of 100%%" with
    // "7" gives "7 of 100%".
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                if (next != args.end())
                    out.append(*next++);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string ShortenStatement(std::string_view statement) {
    // A statement may be hundreds of megabytes, of which the run log shows a hundred
    // characters: a beginning is flattened first. Flattening reads from left to right, so the
    // flattened beginning begins the flattened whole; only when it is too short to be
    // shortened (blanks, line ends) is the whole flattened.
    constexpr size_t kBeginning = 4096;
    if (statement.size() > kBeginning) {
        const std::string flat = NormalizeSqlText(statement.substr(0, kBeginning));
        // An unchanged result means the flattened beginning was short enough to show whole, as
        // with 4096 blanks before the first word, so it can't stand for the statement.
        if (std::string shown = ShortenName(flat); shown != flat)
            return shown;
    }
    return ShortenName(NormalizeSqlText(statement));
}

std::string StatementOrdinal(int number) {
    static const char* const kFirst[] = {"st", "nd", "rd"};
    // The range test also guards the array index: 0 gives "0th" and 4 gives "4th".
    return std::to_string(number) + (number >= 1 && number <= 3 ? kFirst[number - 1] : "th");
}

bool RunStopRequested(const CTaskListItem& item) {
    // Loaded once into a local, so the null test and the call use the same pointer.
    const CTaskWorkerParam* run = item.WorkerParam.load();
    return run != nullptr && run->StopRequested();
}

void SleepStatementDelay(int32_t delayMs) {
    // A negative delay counts as zero.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    else
        std::this_thread::yield();
}

int RunBeforeScript(const std::string& script, std::string& errorText, CMySQLSession& session,
                    CLogRecord& record, std::stop_token stop) {
    return RunTaskScript("Executing the MySQL script before running: %d statements...", script,
                         errorText, session, record, stop);
}

int RunAfterScript(const std::string& script, std::string& errorText, CMySQLSession& session,
                   CLogRecord& record, std::stop_token stop) {
    return RunTaskScript("Executing the MySQL script after running: %d statements...", script,
                         errorText, session, record, stop);
}

int RunTaskOwnScript(const CTaskRecord& task, bool before, std::string& errorText,
                     CMySQLSession& session, CLogRecord& record, std::stop_token stop) {
    // UseSQLCmd switches both scripts; the flag of the one script counts only when it is set.
    if (task.UseSQLCmd == 0 || (before ? task.UseSQLCmdBegin : task.UseSQLCmdEnd) == 0)
        return kScriptDone;
    return before ? RunBeforeScript(task.SQLCmdBegin, errorText, session, record, stop)
                  : RunAfterScript(task.SQLCmdEnd, errorText, session, record, stop);
}

void TakeCompleteStatements(CSqlScriptParser& parser, std::vector<std::string>& out,
                            std::vector<std::string>* delimiters) {
    // Only the complete entries leave, moved (a statement may be hundreds of megabytes); a
    // pending tail (the last entry) stays where it is.
    size_t complete = parser.Statements.size();
    // An empty last delimiter marks the pending statement: with delimiters ";", ";" and "" the
    // count drops from 3 to 2, and the third entry stays in the parser.
    if (complete > 0 && parser.Delimiters.size() == complete && parser.Delimiters.back().empty())
        --complete;
    out.assign(std::make_move_iterator(parser.Statements.begin()),
               std::make_move_iterator(parser.Statements.begin() + std::ptrdiff_t(complete)));
    const auto n = std::ptrdiff_t(out.size());
    // The moved-from strings must go as well, otherwise the next call would hand them out again as
    // empty statements.
    parser.Statements.erase(parser.Statements.begin(), parser.Statements.begin() + n);
    if (parser.Delimiters.size() >= out.size()) {
        if (delimiters != nullptr)
            delimiters->assign(parser.Delimiters.begin(), parser.Delimiters.begin() + n);
        parser.Delimiters.erase(parser.Delimiters.begin(), parser.Delimiters.begin() + n);
    } else if (delimiters != nullptr) {
        // With fewer delimiters than statements the parser's list is left alone, and each
        // statement gets ";" so that callers can index both lists alike.
        delimiters->assign(out.size(), ";");
    }
}

int ExecuteTypedStatement(CMySQLSession& session, const std::string& statement) {
    const bool several = ShapeOfStatement(statement).OwnSemicolon;
    if (several)
        session.SetMultiStatements(true);
    const int rc = session.Execute(statement, ExecuteResults::FetchAndFree, ExecuteText::Utf8);
    // Switched off after a failed statement too, so the mode doesn't carry over to the next one; a
    // lost connection has nothing left to reset.
    if (several && !session.ConnectionLost())
        session.SetMultiStatements(false);
    return rc;
}

void StoredStatementEntries(const std::string& stored, std::vector<std::string>& entries,
                            std::vector<std::string>& delimiters) {
    // A plain statement isn't split, so one with semicolons of its own stays a single entry.
    if (!IsKeptClientCommand(stored)) {
        entries.assign(1, stored);
        delimiters.assign(1, ";");
        return;
    }
    CSqlScriptParser parser;
    entries.clear();
    delimiters.clear();
    if (parser.SplitStatements(nullptr, stored + "\n") >= 0) {
        // Must come before the take, which would leave a pending entry behind: here a last
        // statement without its delimiter counts, unlike in RunTaskScript.
        parser.CompletePendingStatement();
        TakeCompleteStatements(parser, entries, &delimiters);
    }
}

int ClassifyForSelection(CSqlScriptParser& parser, int32_t& kind, std::string& database,
                         const std::string& statement, std::string& object) {
    // The order of the arguments differs between the two functions, and mixing up the names would
    // still compile.
    return parser.ClassifyStatement(kind, object, statement, database);
}

int ExecuteScriptStatements(std::string& errorText, CTaskListItem& item, CSqlScriptParser& parser,
                            CMySQLSession& session, CLogRecord& record, CStatementRunner* runner) {
    std::vector<std::string> statements;
    std::vector<std::string> delimiters;
    // The statements leave the parser before any has run, so an early return below discards the
    // rest; a later call won't find them.
    TakeCompleteStatements(parser, statements, &delimiters);
    // The selection is copied only for a selective run; otherwise an empty block takes its place
    // and isn't read.
    const auto [selective, continueOnError, objects] = item.WithTask([](const CTaskRecord& t) {
        return std::tuple(t.NotUseAllSoureFile != 0,
                          t.BackupOptions.AdvancedSettings.ContinueEvenIfError != 0,
                          t.NotUseAllSoureFile != 0 ? t.BackupOptions : CBackupObjectsBlock{});
    });
    std::optional<CStatementRunner> own;
    if (runner == nullptr) {
        own.emplace(session, &record, &errorText, continueOnError, g_SystemOptions.Snapshot().Delay,
                    [&item] { return RunStopRequested(item); });
        runner = &*own;
    }
    runner->ClientScript = parser.OwnBackupFile == 0;
    CSelectedStatement selected;
    for (size_t i = 0; i < statements.size(); ++i) {
        std::string& statement = statements[i];
        if (RunStopRequested(item))
            return kScriptCancelled;
        if (delimiters[i] == kClientCommandRefused) {
            // In its place among the statements: what came before it has run.
            if (const int rc = runner->Flush(); rc != kScriptDone)
                return rc;
            LogRunError(record, &errorText, statement);
            if (!continueOnError)
                return kScriptStatementFailed;
            continue;
        }
        if (selective) {
            // Called for dropped statements too, because the parser has to follow each USE and
            // each change of objects to judge the later ones.
            SelectStatement(parser, statement, objects, NewContents::kDropped,
                            StoredNames::kMayBeCleaned, selected);
            // Logged before the verdict is looked at, since a statement left out entirely can have
            // errors, such as an UPDATE writing tables on both sides of the selection.
            for (const std::string& error : selected.Errors)
                errorText += AddTaskLog(record, kLogError, error);
            if (selected.Verdict != kStatementKept)
                continue;
            // For DROP TABLE a, b with only a selected, the rewritten text naming just a replaces
            // the original.
            if (!selected.Statement.empty())
                statement = std::move(selected.Statement);
        }
        if (const int rc = runner->Add(std::move(statement)); rc != kScriptDone)
            return rc;
    }
    // Statements may still wait in the runner, so the local one is finished here and its result
    // becomes the answer; a runner passed in is left for the caller to flush.
    return own ? own->Finish() : kScriptDone;
}
