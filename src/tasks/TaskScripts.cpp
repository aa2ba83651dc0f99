/*
 * Executes SQL statements for a task and logs the outcome. The scripts before and after a run are
 * split by a parser of their own and executed in full, going on after errors. Statements of a
 * restore are instead taken from the caller's parser, and when only part of the backup is wanted,
 * each is classified and checked against the selected objects before it reaches the session. The
 * classifier is shared by the whole process, so it should be set before such a selective restore
 * starts.
 */
#include "tasks/TaskScripts.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "engine/MySQLSession.h"
#include "engine/SqlScriptParser.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "model/TextHelpers.h"
#include "tasks/TaskHost.h"
#include "tasks/TaskLog.h"

namespace {

// Null until SetStatementClassifier is called. Atomic, because it may be set while worker threads
// read it.
std::atomic<StatementClassifier> g_classifier{nullptr};

// A failed statement is added to errorText and the loop goes on, so kScriptDone does not mean that
// all succeeded: with three statements and the second failing, the log names the "2nd" and then
// counts 2 as executed.
int RunTaskScript(const char* headline, const std::string& script, std::string& errorText,
                  CMySQLSession& session, CLogRecord& record, std::stop_token stop) {
    CSqlScriptParser parser;
    std::vector<std::string> statements;
    // The line end lets a last statement that ends with its delimiter complete.
    if (parser.SplitStatements(nullptr, script + "\n") >= 0)
        parser.GetStatements(statements);
    AddTaskLog(record, kLogGeneral, FormatRunLog(headline, {std::to_string(statements.size())}));
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    int succeeded = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
        // Looked at before each statement; a cancelled script leaves without the closing count.
        if (stop.stop_requested())
            return kScriptCancelled;
        if (session.Execute(statements[i], 1, 1) == 0) {
            ++succeeded;
        } else {
            errorText += AddTaskLog(
                record, kLogError,
                FormatRunLog("Failed to execute the SQL statement (%s): \"%s\".",
                             {StatementOrdinal(int(i) + 1), ShortenName(statements[i])}));
        }
        SleepStatementDelay(delay);
    }
    AddTaskLog(
        record, kLogGeneral,
        FormatRunLog("Successfully executed: %d statement(s).", {std::to_string(succeeded)}));
    return kScriptDone;
}

// Compares names without regard to case and takes the first match. `state` is written only on
// success, and a null list counts as not found.
bool FindObject(const CDatabaseObjectList* list, const std::string& object, int32_t& state) {
    if (list == nullptr)
        return false;
    for (const CDatabaseObjectItem& o : *list) {
        if (EqualsNoCase(o.Name, object)) {
            state = o.SelectState;
            return true;
        }
    }
    return false;
}

}  // namespace

// Fills %s and %d alike with the next argument, which is already text: "%s:%d" with "db" and
// "3306" gives "db:3306". "%%" gives one percent sign, a placeholder without an argument gives
// nothing, and other sequences stay as they are. Inserted text is not scanned again, so a % inside
// a logged statement is kept.
std::string FormatRunLog(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 64);
    auto next = args.begin();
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

std::string StatementOrdinal(int number) {
    static const char* const kFirst[] = {"st", "nd", "rd"};
    // The range check guards the array index: 2 reads kFirst[1], "nd", while 0 or a negative
    // number falls back to "th".
    return std::to_string(number) + (number >= 1 && number <= 3 ? kFirst[number - 1] : "th");
}

// An item with no worker attached counts as not stopped.
bool RunStopRequested(const CTaskListItem& item) {
    const CTaskWorkerParam* run = item.WorkerParam.load();
    return run != nullptr && run->StopRequested();
}

// The sleep does not watch for a stop: with a delay of 200, a stop may wait about 200 ms until the
// caller checks again. Zero or less only yields.
void SleepStatementDelay(int32_t delayMs) {
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    else
        std::this_thread::yield();
}

// Returns kScriptCancelled or kScriptDone; failed statements show up only in errorText and the
// log.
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

// Moves the complete statements out so that they cannot be executed twice. With three entries of
// which the last is pending, `out` gets two, two are erased, and the third can still grow. The
// count comes from out.size(), so `out` must hold nothing else.
void TakeCompleteStatements(CSqlScriptParser& parser, std::vector<std::string>& out) {
    parser.GetStatements(out);
    // Only the complete entries leave; a pending tail (the last entry) stays where it is.
    const auto n = std::ptrdiff_t(out.size());
    parser.Statements.erase(parser.Statements.begin(), parser.Statements.begin() + n);
    // Delimiters run parallel to the statements and lose the same number of entries. A shorter
    // list is left alone, since erasing n would run past its end.
    if (parser.Delimiters.size() >= out.size())
        parser.Delimiters.erase(parser.Delimiters.begin(), parser.Delimiters.begin() + n);
}

void SetStatementClassifier(StatementClassifier classifier) {
    g_classifier = classifier;
}

int ClassifyForSelection(CSqlScriptParser& parser, int32_t& kind, std::string& database,
                         const std::string& statement, std::string& object) {
    // The outputs are reset first, so without a classifier the caller sees kind -1 and empty
    // names, which its filter lets through.
    kind = -1;
    database.clear();
    object.clear();
    // Loaded once, so the pointer that is tested is also the one called, even if another thread
    // replaces it.
    const StatementClassifier classify = g_classifier.load();
    return classify != nullptr ? classify(parser, kind, database, statement, object) : 0;
}

// Statements leave the parser before the first one runs, so after a stop or a failure the rest of
// them are gone and not retried.
int ExecuteScriptStatements(std::string& errorText, CTaskListItem& item, CSqlScriptParser& parser,
                            CMySQLSession& session, CLogRecord& record) {
    std::vector<std::string> statements;
    TakeCompleteStatements(parser, statements);
    // Read once for the whole batch. The object lists are copied only when the filter needs them.
    const auto [selective, continueOnError, objects] = item.WithTask([](const CTaskRecord& t) {
        return std::tuple(t.NotUseAllSoureFile != 0,
                          t.BackupOptions.AdvancedSettings.ContinueEvenIfError != 0,
                          t.NotUseAllSoureFile != 0 ? t.BackupOptions : CBackupObjectsBlock{});
    });
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    for (const std::string& statement : statements) {
        if (RunStopRequested(item))
            return kScriptCancelled;
        if (selective) {
            int32_t kind = -1;
            std::string database;
            std::string object;
            // A nonzero result skips the statement without logging it.
            if (ClassifyForSelection(parser, kind, database, statement, object) != 0)
                continue;
            // Statements that name neither a database nor an object pass the filter. The final 0
            // means that something missing from the lists is not restored.
            if ((!database.empty() || !object.empty()) &&
                IsObjectSelected(object, database, kind, objects, 0) != 1)
                continue;
        }
        if (session.Execute(statement, 1, 0) != 0) {
            // Checked before logging, so a statement cut by the stop does not appear as an error.
            if (RunStopRequested(item))
                return kScriptCancelled;  // the stop cut the statement
            errorText += AddTaskLog(record, kLogError,
                                    FormatRunLog("Failed to execute the SQL statement : \"%s\".",
                                                 {ShortenName(statement)}));
            if (!continueOnError)
                return kScriptStatementFailed;
        }
        SleepStatementDelay(delay);
    }
    return kScriptDone;
}

// Returns 1 when the object is to be used, else 0; a SelectState above 1 counts as selected. If
// "shop" lists table "orders" with state 2, "ORDERS" gives 1, while an unlisted "items" gives 0
// unless allowNew and BackupNewContents are both set.
int IsObjectSelected(const std::string& object, const std::string& database, int32_t kind,
                     const CBackupObjectsBlock& objects, int32_t allowNew) {
    bool databaseFound = false;
    for (const CDatabaseItem& db : objects.arrDatabase) {
        if (!EqualsNoCase(db.Name, database))
            continue;
        databaseFound = true;
        // No object kind is known, so the state of the database itself decides.
        if (kind == -1)
            return db.SelectState > 1 ? 1 : 0;
        if (kind < 0 || kind > 5)
            continue;
        int32_t state = 0;
        bool found = FindObject(db.ListOfKind(kind), object, state);
        // A name missing from the tables is also looked up among the views, so a statement
        // classified as a table can match a selected view.
        if (!found && kind == kObjectTable)
            found = FindObject(db.ListOfKind(kObjectView), object, state);
        if (found)
            return state > 1 ? 1 : 0;
        if (allowNew != 0 && db.BackupNewContents != 0)
            return 1;
    }
    // A listed database that gave no match above means no; BackupNewDatabases applies only to
    // databases that are not listed at all.
    if (databaseFound)
        return 0;
    return allowNew != 0 && objects.BackupNewDatabases != 0 ? 1 : 0;
}
