#include "tasks/sinks/StatementRunner.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "engine/session/FragmentStatements.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/ReplayRowCheck.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"
#include "tasks/sinks/FragmentAssembly.h"
#include "tasks/sinks/InsertRows.h"

namespace {

// Sent after a replayed row change of `rows` rows in place of ending the round trip there: it
// fails when the change did not match each of its rows once (a subquery of two rows), so that
// the server runs nothing after it.
std::string ProbeText(uint64_t rows) {
    return "SELECT (SELECT 1 UNION ALL SELECT 2 FROM DUAL WHERE ROW_COUNT() <> " +
           std::to_string(rows) + ")";
}
// What a fragment puts into @sql before and after each row statement.
constexpr std::string_view kGuard = "SET @sql = CONCAT(\"SHOW VARIABLES;\")";
// A packet of plain changes runs between these. Autocommit off, unlike BEGIN, keeps the table
// locks of a LOCK TABLES that the script holds.
constexpr const char* kAutocommitOff = "SET autocommit=0";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kAutocommitOn = "SET autocommit=1";

// Whether `text` holds `word` (lower case) in any letter case.
bool ContainsNoCase(std::string_view text, std::string_view word) {
    // Where the first letter stands, in either case (found by memchr: statements are long).
    const char lower = word[0], upper = AsciiToUpperChar(word[0]);
    size_t nextLower = text.find(lower), nextUpper = text.find(upper);
    for (;;) {
        const size_t i = std::min(nextLower, nextUpper);
        if (i == std::string_view::npos || i + word.size() > text.size())
            return false;
        size_t k = 1;
        while (k < word.size() && AsciiToLowerChar(text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
        if (i == nextLower)
            nextLower = text.find(lower, i + 1);
        if (i == nextUpper)
            nextUpper = text.find(upper, i + 1);
    }
}

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether the keyword `word` is one of `kinds`, in any letter case.
bool KeywordIn(std::string_view word, std::initializer_list<std::string_view> kinds) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [word](std::string_view kind) { return AsciiEqualsNoCase(word, kind); });
}

// Kinds of statement that give the client exactly one result, whatever they hold. Not BINLOG:
// the server runs the statements after it in the same packet again (their rows came twice), so
// it always goes alone, as the mariadb client sends it.
bool SingleResultKind(std::string_view word) {
    return KeywordIn(word,
                     {"INSERT", "REPLACE", "UPDATE",   "DELETE",  "SET",        "CREATE", "DROP",
                      "ALTER",  "USE",     "LOCK",     "UNLOCK",  "TRUNCATE",   "RENAME", "BEGIN",
                      "COMMIT", "START",   "ROLLBACK", "PREPARE", "DEALLOCATE", "SELECT"});
}

// Whether `statement` names the user variable sql (@sql, @`sql`, any letter case).
bool NamesSqlVariable(std::string_view statement) {
    for (size_t at = statement.find('@'); at != std::string_view::npos;
         at = statement.find('@', at + 1)) {
        std::string_view rest = statement.substr(at + 1);
        const bool quoted = !rest.empty() && rest.front() == '`';
        if (quoted)
            rest.remove_prefix(1);
        if (!AsciiStartsWithNoCase(rest, "sql"))
            continue;
        rest.remove_prefix(3);
        if (quoted ? (!rest.empty() && rest.front() == '`')
                   : (rest.empty() || !IsWordChar(rest[0])))
            return true;
    }
    return false;
}

bool IsAssembly(std::string_view statement) {
    return statement.substr(0, kFragmentAssembly.size()) == kFragmentAssembly;
}

// The statement that an assembly "SET @sql = CONCAT(" + quote + text gives one result.
bool AssemblesSingleResult(std::string_view statement) {
    std::string_view text = statement.substr(kFragmentAssembly.size());
    if (text.empty() || (text.front() != '"' && text.front() != '\''))
        return false;
    text.remove_prefix(1);
    for (const char* kind : {"INSERT ", "REPLACE ", "UPDATE ", "DELETE ", "SHOW VARIABLES;"}) {
        if (text.substr(0, std::string_view(kind).size()) == kind)
            return true;
    }
    return false;
}

// Whether `statement` may run while the session is not in the database that the USE before it
// named (that USE failed): session settings, transaction control, and the CREATE or DROP of a
// database, which names its database itself. Anything else would act on the database the
// session was in before.
bool RunsOutsideItsDatabase(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIn(word, {"SET", "BEGIN", "START", "COMMIT", "ROLLBACK"}))
        return true;
    if (!KeywordIn(word, {"CREATE", "DROP"}))
        return false;
    const std::string_view rest = statement.substr(word.data() + word.size() - statement.data());
    return KeywordIn(StatementKeyword(rest), {"DATABASE", "SCHEMA"});
}

}  // namespace

CStatementShape ShapeOfStatement(std::string_view s) {
    CStatementShape shape;
    const std::string_view word = StatementKeyword(s);
    shape.SingleResult = SingleResultKind(word);
    shape.PlainChange = !s.empty() && s.front() != '/' &&
                        KeywordIn(word, {"INSERT", "REPLACE", "UPDATE", "DELETE"});
    // Only a statement with a ';' or a line comment needs its text followed.
    if (s.find(';') == std::string_view::npos && s.find('#') == std::string_view::npos &&
        s.find("--") == std::string_view::npos)
        return shape;
    enum { kCode, kQuote, kLineComment, kBlockComment } state = kCode;
    char quote = 0;
    size_t backslash = 0;  // the next backslash from where it was last looked for
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (state) {
            case kCode:
                if (c == '\'' || c == '"' || c == '`') {
                    state = kQuote;
                    quote = c;
                } else if (c == ';') {
                    shape.OwnSemicolon = true;
                } else if (c == '#' ||
                           (s.compare(i, 2, "--") == 0 &&
                            (i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' '))) {
                    state = kLineComment;
                } else if (c == '/' && s.compare(i, 2, "/*") == 0 && s.compare(i, 3, "/*!") != 0 &&
                           s.compare(i, 4, "/*M!") != 0) {
                    state = kBlockComment;
                    ++i;
                }
                break;
            case kQuote: {
                // Straight to the closing quote, or to a backslash before it: texts are long.
                const size_t close = s.find(quote, i);
                if (quote != '`' && backslash < i)
                    backslash = s.find('\\', i);
                if (quote != '`' && backslash < close) {
                    i = backslash + 1;  // the byte it escapes
                } else if (close == std::string_view::npos) {
                    i = s.size();
                } else {
                    i = close;
                    state = kCode;  // a doubled quote closes and opens again
                }
                break;
            }
            case kLineComment:
                if (c == '\n')
                    state = kCode;
                break;
            case kBlockComment:
                if (c == '*' && s.compare(i, 2, "*/") == 0) {
                    state = kCode;
                    ++i;
                }
                break;
        }
    }
    shape.EndsInLineComment = state == kLineComment;
    return shape;
}

CStatementRunner::CStatementRunner(CMySQLSession& session, CLogRecord* record,
                                   std::string* errorText, bool continueOnError, int32_t delayMs,
                                   std::function<bool()> stopRequested)
    : session_(session),
      record_(record),
      errorText_(errorText),
      continueOnError_(continueOnError),
      delayMs_(delayMs),
      stopRequested_(std::move(stopRequested)) {}

CStatementRunner::~CStatementRunner() {
    DrainPending();
}

void CStatementRunner::DrainPending() {
    if (!pending_)
        return;
    // The session must not be left with results to read.
    bool failed = false;
    session_.ReadBatch(inFlight_.Total, failed, [](size_t) {});
    pending_ = false;
    inFlight_ = CInFlight{};
}

void CStatementRunner::FollowTransactions(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIn(word, {"BEGIN", "START", "XA", "SAVEPOINT"})) {
        ownCommits_ = false;
    } else if (KeywordIn(word, {"COMMIT", "ROLLBACK"})) {
        ownCommits_ = autocommit_;
    }
    // SET autocommit in any spelling: only "= 1" or "= ON" keeps each statement committing by
    // itself (an assignment from a variable counts as off).
    if (EqualsNoCase(word, "SET") && ContainsNoCase(statement, "autocommit")) {
        std::string squeezed;
        for (char c : statement) {
            if (c != ' ' && c != '\t' && c != '`')
                squeezed += AsciiToLowerChar(c);
        }
        bool on = true;
        for (size_t at = squeezed.find("autocommit"); at != std::string::npos;
             at = squeezed.find("autocommit", at + 1)) {
            std::string_view rest = std::string_view(squeezed).substr(at + 10);
            if (!rest.empty() && rest.front() == ':')
                rest.remove_prefix(1);
            if (rest.empty() || rest.front() != '=')
                continue;  // read, not set
            rest.remove_prefix(1);
            on = on && (rest.substr(0, 1) == "1" || rest.substr(0, 2) == "on");
        }
        autocommit_ = on;
        ownCommits_ = on;
    }
}

bool CStatementRunner::Batchable(std::string_view statement, const CStatementShape& shape) const {
    if (delayMs_ > 0 || noMultiStatements_ || shape.OwnSemicolon || statement.size() > PacketLimit)
        return false;
    if (statement.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return false;  // the server answers an empty statement with an error of its own
    if (statement == kFragmentExecute)
        return preparedSingle_;
    return shape.SingleResult;
}

namespace {

// Kinds of statement after which a table's engine, triggers and columns are as they were.
bool KeepsTables(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIn(word, {"INSERT", "REPLACE", "UPDATE", "DELETE", "SELECT", "LOCK", "UNLOCK",
                         "BEGIN", "COMMIT", "START", "ROLLBACK", "SAVEPOINT"}))
        return true;
    // The session's quoting rules decide how the rows read.
    return EqualsNoCase(word, "SET") && !ContainsNoCase(statement, "sql_mode");
}

// Whether `statement` may read what the statement before it left behind: its row count or
// its warnings, which differ after a joined INSERT.
bool ReadsLastStatement(std::string_view statement) {
    return ContainsNoCase(statement, "row_count") || ContainsNoCase(statement, "warning") ||
           ContainsNoCase(statement, "diagnostics");
}

// Kinds of statement after which every table has the triggers it had (EXECUTE WEXLARRUN when
// it runs a row statement).
bool KeepsTriggers(std::string_view statement, bool preparedSingle) {
    if (statement == kFragmentExecute)
        return preparedSingle;
    return KeepsTables(statement) ||
           KeywordIn(StatementKeyword(statement), {"SET", "USE", "PREPARE"});
}

// Whether the values of an assembly's expressions (user variables, literals) are as they were
// after `statement`: an assembly or its PREPARE (which write @sql, which no value read here
// reads), transaction control, USE, and a SET of session variables only, where the sql_mode is
// set as the last statement that set it did (`sqlMode`, which follows it).
bool KeepsAssemblyValues(std::string_view statement, std::string& sqlMode) {
    if (IsAssembly(statement) || statement == kFragmentPrepare)
        return true;
    const std::string_view word = StatementKeyword(statement);
    if (KeywordIn(word, {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "USE"}))
        return true;
    if (!EqualsNoCase(word, "SET"))
        return false;
    for (size_t at = statement.find('@'); at != std::string_view::npos;
         at = statement.find('@', at + 2)) {
        if (at + 1 == statement.size() || statement[at + 1] != '@')
            return false;  // a user variable
    }
    if (!ContainsNoCase(statement, "sql_mode"))
        return true;
    if (statement == sqlMode)
        return true;
    sqlMode = statement;
    return false;
}

}  // namespace

void CStatementRunner::Follow(std::string_view statement, bool ranInPlace, bool several) {
    if (!ranInPlace && !KeepsAssemblyValues(statement, sqlModeStatement_)) {
        assemblyValues_.clear();
        valuesRead_ = false;
    }
    const bool assembly = IsAssembly(statement);
    if (assembly)
        guardBeforeAssembly_ = guardHeld_;
    FollowTransactions(statement);
    FollowElision(statement, several);
    if (lookedUp_ && !KeepsTables(statement))
        lookedUp_ = false;
    if (!triggerFree_.empty() && !KeepsTriggers(statement, preparedSingle_))
        triggerFree_.clear();
    if (assembly) {
        sqlSingle_ = AssemblesSingleResult(statement);
        std::string kind, table;
        sqlRowChange_ = CReplayRowCheck::ParseRowStatement(statement, kind, table, sqlRows_);
    } else if (statement == kFragmentPrepare) {
        preparedSingle_ = sqlSingle_;
        preparedFrom_ = "@sql";
        preparedElsewhere_ = false;
    } else if (AsciiStartsWithNoCase(StatementKeyword(statement), "PREPARE") &&
               statement.find("WEXLARRUN") != std::string_view::npos) {
        preparedSingle_ = false;
        preparedFrom_.clear();
        preparedElsewhere_ = false;
    } else if (statement != kFragmentExecute && NamesSqlVariable(statement)) {
        sqlSingle_ = false;
        sqlRowChange_ = false;
    }
}

void CStatementRunner::FollowElision(std::string_view statement, bool several) {
    if (statement == kGuard)
        guardHeld_ = true;
    else if (statement != kFragmentPrepare && NamesSqlVariable(statement))
        guardHeld_ = false;
    const bool rowStatement = statement == kFragmentExecute && preparedSingle_;
    sessionState_.Follow(statement, rowStatement, several);
    // An EXECUTE of anything but a row statement may have read or set @sql.
    if (statement == kFragmentExecute && !rowStatement)
        guardHeld_ = false;
}

bool CStatementRunner::Elidable(std::string_view statement) const {
    return (guardHeld_ && statement == kGuard) || sessionState_.ChangesNothing(statement);
}

int CStatementRunner::Checked(const std::string& statement) {
    std::string missing;
    if (session_.CheckReplayedRows(statement, missing) != kReplayNoRowMatched)
        return kScriptDone;
    if (record_ != nullptr) {
        const std::string line = AddTaskLog(*record_, kLogError, missing);
        if (errorText_ != nullptr)
            *errorText_ += line;
    }
    return continueOnError_ ? kScriptDone : kScriptStatementFailed;
}

int CStatementRunner::CheckedUnit(const CQueued& unit) {
    if (!unit.Fused)
        return Checked(unit.Text);
    for (const std::string& part : unit.Parts) {
        if (const int rc = Checked(part); rc != kScriptDone)
            return rc;
    }
    return kScriptDone;
}

int CStatementRunner::Failed(const std::string& statement, const std::string& preparedFrom) {
    // What a failed statement left is not known: nothing after it is left out on its account.
    guardHeld_ = false;
    sessionState_.Forget();
    if (stopRequested_ && stopRequested_())
        return kScriptCancelled;  // the stop cut the statement
    CLogRecord scratch;
    // A fragment's row statement runs as EXECUTE of what it assembled: that is the statement
    // the user must see (its table and row). Nothing after the failed statement has run, so
    // the variables it was assembled from still hold.
    const std::string serverError = ServerErrorRecord(session_);
    // The session stays in the database it was in: what follows, up to the next USE, is not
    // for that one (SkippedOutsideDatabase).
    if (EqualsNoCase(StatementKeyword(statement), "USE"))
        outsideDatabase_ = true;
    std::string shown = statement;
    if (statement == kFragmentExecute && !preparedFrom.empty() && !session_.ConnectionLost()) {
        std::string assembled;
        if (session_.QuerySingleValue("SELECT " + preparedFrom, assembled) == kSessionOk &&
            !assembled.empty())
            shown = std::move(assembled);
    }
    if (LogStatementFailure(session_, record_ != nullptr ? *record_ : scratch, errorText_,
                            FormatRunLog("Failed to execute the SQL statement : \"%s\".",
                                         {ShortenStatement(shown)}),
                            serverError) == kStatementConnectionLost)
        return kScriptConnectionLost;
    return continueOnError_ ? kScriptDone : kScriptStatementFailed;
}

bool CStatementRunner::SkippedOutsideDatabase(const std::string& statement) {
    if (!outsideDatabase_)
        return false;
    if (EqualsNoCase(StatementKeyword(statement), "USE")) {
        outsideDatabase_ = false;
        return false;
    }
    if (RunsOutsideItsDatabase(statement))
        return false;
    if (record_ != nullptr) {
        const std::string line = AddTaskLog(
            *record_, kLogError,
            FormatRunLog("Skipped the SQL statement, as the database of its USE statement could "
                         "not be used: \"%s\".",
                         {ShortenStatement(statement)}));
        if (errorText_ != nullptr)
            *errorText_ += line;
    }
    return true;
}

int CStatementRunner::RunAlone(const std::string& statement, bool multiStatementsOff) {
    if (multiStatementsOff && multiOn_) {
        session_.SetMultiStatements(false);
        multiOn_ = false;
    }
    const bool failed = session_.Execute(statement) != kSessionOk;
    int rc = Checked(statement);
    if (rc == kScriptDone && failed)
        rc = Failed(statement, preparedFrom_);
    SleepStatementDelay(delayMs_);
    return rc;
}

int CStatementRunner::Add(std::string statement) {
    if (Ended != kScriptDone)
        return Ended;
    // A fragment's check that a row change found its rows is for the mariadb client: this
    // session counts them itself and says which rows it missed (Checked).
    if (!ClientScript && IsFragmentRowCountCheck(statement))
        return kScriptDone;
    // The bytes of a file that a fragment's LOAD DATA loads stay on the client; once the
    // statement has run, they are let go.
    if (CLoadDataFiles* files = session_.Connector.LoadData; files != nullptr) {
        switch (files->Take(statement)) {
            case CLoadDataFiles::Taken::kKept:
                return kScriptDone;
            case CLoadDataFiles::Taken::kRelease:
                if (const int rc = Flush(); rc != kScriptDone)
                    return rc;
                files->Release(statement);
                return kScriptDone;
            case CLoadDataFiles::Taken::kNone:
                break;
        }
    }
    input_.push_back({std::move(statement), false});
    return Pump(false);
}

int CStatementRunner::Flush() {
    if (Ended != kScriptDone)
        return Ended;
    return Pump(true);
}

int CStatementRunner::Finish() {
    const int rc = Flush();
    if (multiOn_ && !session_.ConnectionLost())
        session_.SetMultiStatements(false);
    multiOn_ = false;
    return rc;
}

int CStatementRunner::End(int rc) {
    if (rc != kScriptDone) {
        DrainPending();
        Ended = rc;
        queue_.clear();
        probeDue_ = false;
        queuedBytes_ = 0;
        input_.clear();
    }
    return rc;
}

int CStatementRunner::Pump(bool force) {
    for (;;) {
        if (input_.empty()) {
            if (!force || (queue_.empty() && !pending_))
                return kScriptDone;
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
            continue;
        }
        std::string statement = std::move(input_.front().Text);
        const bool unjoined = input_.front().Unjoined;
        input_.pop_front();
        if (SkippedOutsideDatabase(statement))
            continue;
        if (statement == kFragmentExecute && preparedElsewhere_) {
            // The server never prepared what the EXECUTE before ran in its place: it does now.
            preparedElsewhere_ = false;
            input_.push_front({std::move(statement), unjoined});
            input_.push_front({"PREPARE WEXLARRUN FROM " + HexLiteral(ranInPlace_), false});
            continue;
        }
        if (!limitRead_ && delayMs_ == 0 && !ReadPacketLimit())
            noMultiStatements_ = true;
        CInsertRows rows;
        bool joinable = delayMs_ == 0 && !noMultiStatements_ && statement.size() <= PacketLimit &&
                        !unjoined && SplitInsertRows(statement, rows);
        // A table is looked up once a second INSERT into it comes: the rows of a table of one
        // INSERT have nothing to join, and a lookup waits for the round trips before it.
        const bool second = joinable && rows.Head == previousHead_;
        previousHead_ = joinable ? rows.Head : std::string_view();
        const bool known =
            joinable && lookedUp_ && lookedUpTable_ == rows.Database + '\0' + rows.Table;
        if (joinable && !known && !second) {
            joinable = false;
        } else if (joinable && !known) {
            // The table is looked up as the statements before this one leave it.
            if (!queue_.empty() || pending_) {
                input_.push_front({std::move(statement), false});
                if (const int rc = SendQueue(); rc != kScriptDone)
                    return rc;
                continue;
            }
            if (stopRequested_ && stopRequested_())
                return End(kScriptCancelled);
            LookUpTable(rows.Database, rows.Table);
        }
        joinable = joinable && tableJoinable_ && RowsOfLiterals(rows.Rows, explicitField_);
        // Rows of literals hold no ';' or comment outside their quotes: no need to read them
        // again for the shape.
        CStatementShape shape;
        if (joinable) {
            shape.SingleResult = true;
            shape.PlainChange = true;
        } else {
            shape = ShapeOfStatement(statement);
        }
        const bool batch = joinable || Batchable(statement, shape);
        if (IsAssembly(statement)) {
            assembled_.clear();
            FuseAnswer answer = batch && !unjoined ? FusesWithPrepare(statement) : kKeepApart;
            if (answer == kFuse && !AssembleHere(statement))
                answer = kSettleFirst;
            if (answer == kSettleFirst) {
                input_.push_front({std::move(statement), false});
                if (const int rc = SendQueue(); rc != kScriptDone)
                    return rc;
                continue;
            }
            assemblyFuses_ = answer == kFuse;
        }
        if (joinable && !queue_.empty() && queue_.back().Head == rows.Head &&
            queue_.back().Text.size() + rows.Rows.size() + 1 <= PacketLimit &&
            queuedBytes_ + rows.Rows.size() + 1 <= PacketLimit) {
            Follow(statement, false, false);  // rows of literals: one statement
            CQueued& last = queue_.back();
            if (last.Parts.empty())
                last.Parts.push_back(last.Text);
            last.Text += ',';
            last.Text.append(rows.Rows);
            queuedBytes_ += rows.Rows.size() + 1;
            last.Parts.push_back(std::move(statement));
            continue;  // sent once the statement after it is known
        }
        if (!joinable && !queue_.empty() && queue_.back().Parts.size() > 1 &&
            !queue_.back().Fused && ReadsLastStatement(statement))
            SplitLastUnit();
        // What is queued or on its way goes first; its failure may put statements back before
        // this one.
        if ((!queue_.empty() && (!batch || queuedBytes_ + statement.size() + 1 > PacketLimit)) ||
            (queue_.empty() && pending_ && !batch)) {
            input_.push_front({std::move(statement), unjoined});
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
            continue;
        }
        if (stopRequested_ && stopRequested_())
            return End(kScriptCancelled);
        const bool rowChange = statement == kFragmentExecute && sqlRowChange_;
        const bool elide = batch && Elidable(statement);
        const bool fuse = batch && !unjoined && assemblyFuses_ && statement == kFragmentPrepare &&
                          !queue_.empty() && !queue_.back().Elided && queue_.back().Parts.empty() &&
                          IsAssembly(queue_.back().Text);
        const bool inPlace = batch && statement == kFragmentExecute && !queue_.empty() &&
                             queue_.back().Direct && queue_.back().Parts.size() == 2;
        Follow(statement, inPlace, shape.OwnSemicolon);
        if (fuse) {
            // @sql keeps what it held before the assembly.
            CQueued& last = queue_.back();
            last.Direct = !last.Assembled.empty();
            std::string text =
                last.Direct ? std::move(last.Assembled) : PrepareFromAssembly(last.Text);
            queuedBytes_ += text.size() - last.Text.size();
            // A statement in place keeps its assembly beside it: counted, so that a packet's
            // units hold no more than the packet's limit.
            if (last.Direct)
                queuedBytes_ += last.Text.size();
            last.Parts.push_back(std::move(last.Text));
            last.Parts.push_back(std::move(statement));
            last.Text = std::move(text);
            last.Fused = true;
            // The expression the assembly gives @sql: CONCAT(...).
            preparedFrom_ = last.Parts.front().substr(kFragmentAssembly.size() - 7);
            guardHeld_ = guardBeforeAssembly_;
            assemblyFuses_ = false;
            continue;
        }
        if (inPlace) {
            // The assembled statement runs in place of the PREPARE and this EXECUTE.
            CQueued& last = queue_.back();
            ranInPlace_ = last.Text;
            preparedElsewhere_ = true;
            last.Parts.push_back(std::move(statement));
        }
        if (!batch) {
            const bool several = shape.OwnSemicolon && ClientScript;
            if (several && !multiOn_ && session_.SetMultiStatements(true) == kSessionOk)
                multiOn_ = true;
            if (const int rc = End(RunAlone(statement, shape.OwnSemicolon && !several));
                rc != kScriptDone)
                return rc;
            continue;
        }
        if (!inPlace) {
            if (probeDue_)
                QueueProbe();
            queuedBytes_ += statement.size() + 1;
            CQueued unit;
            unit.Head = joinable ? rows.Head : std::string_view();
            unit.LineComment = shape.EndsInLineComment;
            unit.Plain = shape.PlainChange;
            unit.Elided = elide;
            if (statement == kFragmentExecute)
                unit.PreparedFrom = preparedFrom_;
            if (assemblyFuses_ && IsAssembly(statement))
                unit.Assembled = std::move(assembled_);
            unit.Text = std::move(statement);
            queue_.push_back(std::move(unit));
        }
        // A row change that found no row stops the run before anything after it has run: the
        // round trip ends with it, or, where the session counts the rows a change finds, the
        // probe after it stops the server.
        if (rowChange && !continueOnError_ && session_.Connector.FoundRows != 0) {
            probeDue_ = true;
            probeRows_ = sqlRows_;
        } else if ((rowChange && !continueOnError_) || queuedBytes_ >= PacketLimit) {
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
        }
    }
}

void CStatementRunner::QueueProbe() {
    probeDue_ = false;
    CQueued probe;
    probe.Text = ProbeText(probeRows_);
    queuedBytes_ += probe.Text.size() + 1;
    probe.Internal = true;
    queue_.push_back(std::move(probe));
}

void CStatementRunner::SplitLastUnit() {
    std::vector<std::string> parts = std::move(queue_.back().Parts);
    queuedBytes_ -= queue_.back().Text.size() + 1;
    queue_.pop_back();
    for (std::string& part : parts) {
        queuedBytes_ += part.size() + 1;
        CQueued unit;
        unit.Text = std::move(part);
        unit.Plain = true;
        queue_.push_back(std::move(unit));
    }
}

void CStatementRunner::PutBack(std::vector<CQueued>& units, size_t from) {
    // What the queue's statements were to leave is not what the server holds.
    guardHeld_ = false;
    sessionState_.Forget();
    preparedFrom_.clear();
    probeDue_ = false;
    for (size_t i = units.size(); i-- > from;) {
        CQueued& unit = units[i];
        if (unit.Internal)
            continue;  // made again if needed
        if (unit.Parts.empty()) {
            input_.push_front({std::move(unit.Text), false});
            continue;
        }
        for (size_t k = unit.Parts.size(); k-- > 0;)
            input_.push_front({std::move(unit.Parts[k]), false});
    }
}

CStatementRunner::FuseAnswer CStatementRunner::FusesWithPrepare(std::string_view statement) {
    std::string database, table;
    if (!session_.PreparesFromExpressions() || !AssemblyOnlyReads(statement) ||
        !CReplayRowCheck::ParseRowTable(statement, database, table))
        return kKeepApart;
    const std::string key = database + '\0' + table;
    if (const auto known = triggerFree_.find(key); known != triggerFree_.end()) {
        inPlaceTable_ = known->second == kTriggerFreeTransactional;
        return known->second != kHasTriggers ? kFuse : kKeepApart;
    }
    // The table is looked up as the statements before this one leave it.
    if (!queue_.empty() || pending_)
        return kSettleFirst;
    std::string answer;
    const bool read =
        session_.QuerySingleValue(
            "SELECT CONCAT((SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
            "EVENT_OBJECT_SCHEMA = " +
                HexLiteral(database) + " AND EVENT_OBJECT_TABLE = " + HexLiteral(table) +
                "), ' ', IFNULL((SELECT ENGINE FROM information_schema.TABLES WHERE "
                "TABLE_SCHEMA = " +
                HexLiteral(database) + " AND TABLE_NAME = " + HexLiteral(table) + "), '-'))",
            answer) == kSessionOk;
    const size_t space = answer.find(' ');
    const bool fuses = read && answer.substr(0, space) == "0";
    // A statement that runs in place of a failed PREPARE and EXECUTE runs again as them: only
    // where the server undid it whole.
    inPlaceTable_ =
        fuses && space != std::string::npos && TransactionalEngine(answer.substr(space + 1));
    triggerFree_[key] = !fuses          ? kHasTriggers
                        : inPlaceTable_ ? kTriggerFreeTransactional
                                        : kTriggerFree;
    return fuses ? kFuse : kKeepApart;
}

bool CStatementRunner::TransactionalEngine(const std::string& engine) {
    if (transactionalEngines_.empty()) {
        std::string engines;
        if (session_.QuerySingleValue("SELECT GROUP_CONCAT(ENGINE) FROM "
                                      "information_schema.ENGINES WHERE TRANSACTIONS = 'YES'",
                                      engines) != kSessionOk)
            engines.clear();
        transactionalEngines_ = "," + engines + ",";
    }
    return transactionalEngines_.find("," + engine + ",") != std::string::npos;
}

bool CStatementRunner::AssembleHere(std::string_view statement) {
    assembled_.clear();
    std::vector<CAssemblyPiece> pieces;
    if (!inPlaceTable_ || !AssemblesSingleResult(statement) || !SplitAssembly(statement, pieces))
        return true;
    // What each expression reads: itself, or the variable of a choice between two texts (a
    // value's DEFAULT or literal), which is chosen here.
    struct CRead {
        std::string What, WhenTrue, WhenFalse;
        bool Choice = false;
    };
    if (assemblyValues_.size() > 4096) {
        assemblyValues_.clear();  // expressions that came once are kept for nothing
        valuesRead_ = false;
    }
    std::vector<CRead> reads;
    std::vector<std::string> unknown;
    for (const CAssemblyPiece& piece : pieces) {
        if (piece.Text)
            continue;
        if (NamesSqlVariable(piece.Value))
            return true;  // @sql changes with every assembly
        CRead read;
        read.Choice = SplitChoice(piece.Value, read.What, read.WhenTrue, read.WhenFalse);
        if (!read.Choice)
            read.What = piece.Value;
        if (assemblyValues_.count(read.What) == 0 &&
            std::find(unknown.begin(), unknown.end(), read.What) == unknown.end())
            unknown.push_back(read.What);
        reads.push_back(std::move(read));
    }
    if (!unknown.empty() || !valuesRead_) {
        // The values are read as the statements before this one leave them.
        if (!queue_.empty() || pending_)
            return false;
        if (!ReadAssemblyValues(unknown))
            return true;
    }
    // A text in double quotes is a name where the session reads "..." so.
    if (ansiQuotes_ && statement.find('"') != std::string_view::npos)
        return true;
    std::vector<std::string> values;
    for (CRead& read : reads) {
        const std::optional<std::string>& value = assemblyValues_.at(read.What);
        if (!read.Choice) {
            if (!value)
                return true;  // the assembly is NULL: PREPARE fails as it would have
            values.push_back(*value);
        } else if (!value || *value == "0") {
            values.push_back(std::move(read.WhenFalse));
        } else if (*value == "1") {
            values.push_back(std::move(read.WhenTrue));
        } else {
            return true;  // a truth the server would read otherwise
        }
    }
    assembled_ = AssembledStatement(pieces, values);
    return true;
}

bool CStatementRunner::ReadAssemblyValues(const std::vector<std::string>& expressions) {
    // One text: the quoting rule, then each value in hexadecimal ('-' for NULL). CONCAT makes a
    // number the text the assembly's CONCAT makes of it.
    std::string sql = "SELECT CONCAT_WS(',', @@SESSION.sql_mode LIKE '%ANSI_QUOTES%'";
    for (const std::string& expression : expressions)
        sql += ", IFNULL(HEX(CONCAT(" + expression + ")), '-')";
    sql += ")";
    std::string answer;
    if (session_.QuerySingleValue(sql, answer) != kSessionOk)
        return false;
    std::vector<std::string> fields;
    SplitString(answer, ",", fields);
    if (fields.size() != expressions.size() + 1)
        return false;
    ansiQuotes_ = fields[0] != "0";
    valuesRead_ = true;
    for (size_t k = 0; k < expressions.size(); ++k) {
        std::optional<std::string> value;
        if (fields[k + 1] != "-") {
            value.emplace();
            if (!AppendHexDigits(fields[k + 1], *value))
                return false;
        }
        assemblyValues_[expressions[k]] = std::move(value);
    }
    return true;
}

void CStatementRunner::LookUpTable(const std::string& database, const std::string& table) {
    lookedUp_ = true;
    lookedUpTable_ = database + '\0' + table;
    tableJoinable_ = false;
    explicitField_ = -1;
    // Names as bytes: the same whatever the session's quoting rules.
    const std::string schema = database.empty() ? "DATABASE()" : HexLiteral(database);
    const std::string name = HexLiteral(table);
    const std::string where = " WHERE TABLE_SCHEMA = " + schema + " AND TABLE_NAME = " + name;
    const std::string autoIncrement =
        "IFNULL((SELECT ORDINAL_POSITION FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%auto_increment%'), 0)";
    const std::string sql =
        "SELECT CONCAT_WS(' ', @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%' OR "
        "@@SESSION.sql_mode LIKE '%ANSI_QUOTES%', IFNULL((SELECT ENGINE FROM "
        "information_schema.TABLES" +
        where +
        " AND TABLE_TYPE = 'BASE TABLE'), '-'), (SELECT COUNT(*) FROM "
        "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
        schema + " AND EVENT_OBJECT_TABLE = " + name + "), " + autoIncrement +
        ", (SELECT COUNT(*) FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%INVISIBLE%' AND ORDINAL_POSITION < " + autoIncrement +
        "), (SELECT COUNT(*) FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%INVISIBLE%' AND EXTRA LIKE '%auto_increment%'))";
    std::string answer;
    if (session_.QuerySingleValue(sql, answer) != kSessionOk)
        return;
    // "quoting engine triggers autoIncrementPosition invisibleBeforeIt invisibleAutoIncrement"
    std::vector<std::string> fields;
    SplitString(answer, " ", fields);
    // An invisible auto-increment column takes a generated value in every row.
    if (fields.size() != 6 || fields[0] != "0" || fields[2] != "0" || fields[5] != "0" ||
        !TransactionalEngine(fields[1]))
        return;
    const int position = std::atoi(fields[3].c_str());
    const int invisible = std::atoi(fields[4].c_str());
    if (position > 0)
        explicitField_ = position - 1 - invisible;
    tableJoinable_ = true;
}

bool CStatementRunner::ReadPacketLimit() {
    if (limitRead_)
        return true;
    limitRead_ = true;
    // The server closes the connection on a packet above its max_allowed_packet: a packet of
    // several statements stays well below it.
    std::string value;
    if (session_.QuerySingleValue("SELECT @@max_allowed_packet", value) != kSessionOk)
        return false;
    const uint64_t serverLimit = std::strtoull(value.c_str(), nullptr, 10);
    PacketLimit = std::min<uint64_t>(PacketLimit, serverLimit / 2);
    return PacketLimit > 0;
}

int CStatementRunner::CommitAfterFailure() {
    for (const char* statement : {kCommit, kAutocommitOn}) {
        if (session_.Execute(statement) != kSessionOk) {
            // What ran before the failed statement may be gone with the transaction.
            const int rc = Failed(statement);
            return rc == kScriptDone ? kScriptStatementFailed : rc;
        }
    }
    return kScriptDone;
}

namespace {

// Errors after which the server has undone the whole transaction, not only the statement.
bool UndoesTransaction(unsigned int error) {
    return error == ER_LOCK_DEADLOCK || error == ER_LOCK_WAIT_TIMEOUT ||
           error == ER_ERROR_DURING_COMMIT || error == ER_TRANS_CACHE_FULL;
}

}  // namespace

int CStatementRunner::SendQueue() {
    // The packet before goes first: its failure puts what is queued back behind its rest.
    if (const int rc = Settle(); rc != kScriptDone || queue_.empty())
        return rc;
    CInFlight o;
    o.Units = std::move(queue_);
    queue_.clear();
    probeDue_ = false;
    queuedBytes_ = 0;
    for (CQueued& unit : o.Units) {
        if (unit.Direct && unit.Parts.size() == 2) {
            // Its EXECUTE has not come yet: the unit prepares.
            unit.Text = PrepareFromAssembly(unit.Parts.front());
            unit.Direct = false;
        }
    }
    for (size_t i = 0; i < o.Units.size(); ++i) {
        if (!o.Units[i].Elided)
            o.Sent.push_back(i);
    }
    if (o.Sent.empty())
        return kScriptDone;
    if (o.Units.size() == 1 && o.Units[0].Parts.empty())
        return End(RunAlone(o.Units[0].Text, false));
    if (!multiOn_) {
        if (session_.SetMultiStatements(true) != kSessionOk) {
            // No multi-statement mode: each runs alone.
            PutBack(o.Units, 0);
            noMultiStatements_ = true;
            return kScriptDone;
        }
        multiOn_ = true;
    }
    o.Wrap = ownCommits_ && !noWrap_ &&
             std::all_of(o.Sent.begin(), o.Sent.end(), [&](size_t i) { return o.Units[i].Plain; });
    o.First = o.Wrap ? 1 : 0;
    o.Total = o.Sent.size() + (o.Wrap ? 3 : 0);
    packet_.clear();
    if (o.Wrap) {
        packet_ += kAutocommitOff;
        packet_ += ';';
    }
    for (size_t k = 0; k < o.Sent.size(); ++k) {
        if (k > 0)
            packet_ += ';';
        const CQueued& unit = o.Units[o.Sent[k]];
        packet_ += unit.Text;
        if (unit.LineComment)
            packet_ += '\n';
    }
    if (o.Wrap) {
        packet_ += ';';
        packet_ += kCommit;
        packet_ += ';';
        packet_ += kAutocommitOn;
    }
    // The results are read when the next packet is ready, or before anything else runs.
    session_.SendBatch(packet_);
    inFlight_ = std::move(o);
    pending_ = true;
    return kScriptDone;
}

void CStatementRunner::ReturnQueued() {
    std::vector<CQueued> units = std::move(queue_);
    queue_.clear();
    queuedBytes_ = 0;
    PutBack(units, 0);
}

int CStatementRunner::Settle() {
    if (!pending_)
        return kScriptDone;
    pending_ = false;
    CInFlight o = std::move(inFlight_);
    inFlight_ = CInFlight{};
    int checkedRc = kScriptDone;
    bool failed = false;
    const size_t ran = session_.ReadBatch(o.Total, failed, [&](size_t i) {
        if (i >= o.First && i - o.First < o.Sent.size() && checkedRc == kScriptDone)
            checkedRc = CheckedUnit(o.Units[o.Sent[i - o.First]]);
    });
    if (checkedRc != kScriptDone)
        return End(checkedRc);
    if (ran == o.Total)
        return kScriptDone;
    // What was queued meanwhile runs after what goes again of this packet.
    ReturnQueued();
    if (o.Wrap && ran == 0) {
        // The transaction did not open: the statements go again, each committing itself.
        noWrap_ = true;
        PutBack(o.Units, 0);
        return kScriptDone;
    }
    if (o.Wrap && ran >= o.Total - 2) {
        // The packet's changes are undone (COMMIT failed), or the session would go on without
        // committing each statement.
        const int rc = Failed(ran == o.Total - 2 ? kCommit : kAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    const size_t at = o.Sent[ran - o.First];  // the statement that failed or gave no result
    const std::string& text = o.Units[at].Text;
    if (o.Units[at].Internal) {
        // The probe failed with no row change found missing: nothing is wrong with the
        // script's statements; what follows goes again.
        if (stopRequested_ && stopRequested_())
            return End(kScriptCancelled);
        if (session_.ConnectionLost())
            return End(Failed(std::string(kFragmentExecute)));
        PutBack(o.Units, at + 1);
        return kScriptDone;
    }
    const bool undone = failed && o.Wrap && UndoesTransaction(session_.GetErrorNumber());
    if (!o.Units[at].Parts.empty() && !undone)
        return JoinedUnitFailed(o.Units, at, o.Wrap);
    if (undone) {
        const int rc = Failed(text, o.Units[at].PreparedFrom);
        if (rc == kScriptDone || rc == kScriptStatementFailed)
            session_.Execute(kAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    // A parse error's text quotes what follows it, which in a packet would be the next
    // statements: the statement alone gives the server's own text (it ran nothing). So does
    // a statement that gave no result.
    const bool again = !failed || (session_.GetErrorNumber() == ER_PARSE_ERROR &&
                                   ran - o.First + 1 < o.Sent.size() && !session_.ConnectionLost());
    int rc = kScriptDone;
    if (!again) {
        rc = Checked(text);
        if (rc == kScriptDone)
            rc = Failed(text, o.Units[at].PreparedFrom);
    }
    // What ran before it is committed, as each statement would have been.
    if (o.Wrap && (rc == kScriptDone || rc == kScriptStatementFailed)) {
        if (const int committed = CommitAfterFailure(); committed != kScriptDone)
            return End(committed);
    }
    if (rc == kScriptDone && again)
        rc = RunAlone(text, false);
    if (End(rc) != kScriptDone)
        return rc;
    // The rest goes again, in order, ahead of what came after it; what @sql holds after a
    // failure is not known.
    sqlSingle_ = preparedSingle_ = false;
    sqlRowChange_ = false;
    PutBack(o.Units, at + 1);
    return kScriptDone;
}

int CStatementRunner::JoinedUnitFailed(std::vector<CQueued>& units, size_t at, bool wrap) {
    if (stopRequested_ && stopRequested_())
        return End(kScriptCancelled);
    // Nothing of the unit is done: its first statement is the one that did not complete.
    if (session_.ConnectionLost())
        return End(Failed(units[at].Parts.front()));
    // The server undid the joined statement as a whole (a fused PREPARE ran nothing but its
    // reads): its statements run again one by one, so that the one that fails is reported as
    // it would have been.
    guardHeld_ = false;
    sessionState_.Forget();
    if (wrap) {
        if (const int committed = CommitAfterFailure(); committed != kScriptDone)
            return End(committed);
    }
    sqlSingle_ = preparedSingle_ = false;
    sqlRowChange_ = false;
    std::vector<std::string> parts = std::move(units[at].Parts);
    PutBack(units, at + 1);
    for (size_t k = parts.size(); k-- > 0;)
        input_.push_front({std::move(parts[k]), true});
    return kScriptDone;
}
