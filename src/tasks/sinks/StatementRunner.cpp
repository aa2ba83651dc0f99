#include "tasks/sinks/StatementRunner.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/session/MySQLSession.h"
#include "engine/session/ReplayRowCheck.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"

namespace {

constexpr std::string_view kAssemble = "SET @sql = CONCAT(";
constexpr std::string_view kPrepare = "PREPARE WEXLARRUN FROM @sql";
constexpr std::string_view kExecute = "EXECUTE WEXLARRUN";
// A packet of plain changes runs between these. Autocommit off, unlike BEGIN, keeps the table
// locks of a LOCK TABLES that the script holds.
constexpr const char* kAutocommitOff = "SET autocommit=0";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kAutocommitOn = "SET autocommit=1";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Whether `text` holds `word` (lower case) in any letter case.
bool ContainsNoCase(std::string_view text, std::string_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if ((text[i] | 0x20) != word[0])
            continue;
        size_t k = 1;
        while (k < word.size() && (text[i + k] | 0x20) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Kinds of statement that give the client exactly one result, whatever they hold.
bool SingleResultKind(std::string_view word) {
    for (const char* kind :
         {"INSERT", "REPLACE", "UPDATE",   "DELETE",  "SET",        "CREATE", "DROP",
          "ALTER",  "USE",     "LOCK",     "UNLOCK",  "TRUNCATE",   "RENAME", "BEGIN",
          "COMMIT", "START",   "ROLLBACK", "PREPARE", "DEALLOCATE", "SELECT"}) {
        if (EqualsNoCase(word, kind))
            return true;
    }
    return false;
}

// Whether `statement` names the user variable sql (@sql, @`sql`, any letter case).
bool NamesSqlVariable(std::string_view statement) {
    for (size_t at = statement.find('@'); at != std::string_view::npos;
         at = statement.find('@', at + 1)) {
        std::string_view rest = statement.substr(at + 1);
        const bool quoted = !rest.empty() && rest.front() == '`';
        if (quoted)
            rest.remove_prefix(1);
        if (!StartsWithNoCase(rest, "sql"))
            continue;
        rest.remove_prefix(3);
        if (quoted ? (!rest.empty() && rest.front() == '`')
                   : (rest.empty() || !IsWordChar(rest[0])))
            return true;
    }
    return false;
}

// The statement that an assembly "SET @sql = CONCAT(" + quote + text gives one result.
bool AssemblesSingleResult(std::string_view statement) {
    std::string_view text = statement.substr(kAssemble.size());
    if (text.empty() || (text.front() != '"' && text.front() != '\''))
        return false;
    text.remove_prefix(1);
    for (const char* kind : {"INSERT ", "REPLACE ", "UPDATE ", "DELETE ", "SHOW VARIABLES;"}) {
        if (text.substr(0, std::string_view(kind).size()) == kind)
            return true;
    }
    return false;
}

}  // namespace

CStatementShape ShapeOfStatement(std::string_view s) {
    CStatementShape shape;
    const std::string_view word = StatementKeyword(s);
    shape.SingleResult = SingleResultKind(word);
    shape.PlainChange = !s.empty() && s.front() != '/' &&
                        (EqualsNoCase(word, "INSERT") || EqualsNoCase(word, "REPLACE") ||
                         EqualsNoCase(word, "UPDATE") || EqualsNoCase(word, "DELETE"));
    // Only a statement with a ';' or a line comment needs its text followed.
    if (s.find(';') == std::string_view::npos && s.find('#') == std::string_view::npos &&
        s.find("--") == std::string_view::npos)
        return shape;
    enum { kCode, kQuote, kLineComment, kBlockComment } state = kCode;
    char quote = 0;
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
            case kQuote:
                if (c == '\\' && quote != '`')
                    ++i;
                else if (c == quote)
                    state = kCode;  // a doubled quote closes and opens again
                break;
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

CStatementRunner::~CStatementRunner() = default;

void CStatementRunner::FollowTransactions(std::string_view statement) {
    const std::string_view word = StatementKeyword(statement);
    if (EqualsNoCase(word, "BEGIN") || EqualsNoCase(word, "START") || EqualsNoCase(word, "XA") ||
        EqualsNoCase(word, "SAVEPOINT")) {
        ownCommits_ = false;
    } else if (EqualsNoCase(word, "COMMIT") || EqualsNoCase(word, "ROLLBACK")) {
        ownCommits_ = autocommit_;
    }
    // SET autocommit in any spelling: only "= 1" or "= ON" keeps each statement committing by
    // itself (an assignment from a variable counts as off).
    if (EqualsNoCase(word, "SET") && ContainsNoCase(statement, "autocommit")) {
        std::string squeezed;
        for (char c : statement) {
            if (c != ' ' && c != '\t' && c != '`')
                squeezed += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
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
    if (statement == kExecute)
        return preparedSingle_;
    return shape.SingleResult;
}

void CStatementRunner::Follow(std::string_view statement) {
    FollowTransactions(statement);
    if (statement.substr(0, kAssemble.size()) == kAssemble) {
        sqlSingle_ = AssemblesSingleResult(statement);
        std::string kind, table;
        sqlRowChange_ = CReplayRowCheck::ParseRowStatement(statement, kind, table);
    } else if (statement == kPrepare) {
        preparedSingle_ = sqlSingle_;
    } else if (StartsWithNoCase(StatementKeyword(statement), "PREPARE") &&
               statement.find("WEXLARRUN") != std::string_view::npos) {
        preparedSingle_ = false;
    } else if (statement != kExecute && NamesSqlVariable(statement)) {
        sqlSingle_ = false;
        sqlRowChange_ = false;
    }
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

int CStatementRunner::Failed(const std::string& statement) {
    if (stopRequested_ && stopRequested_())
        return kScriptCancelled;  // the stop cut the statement
    CLogRecord scratch;
    if (LogStatementFailure(session_, record_ != nullptr ? *record_ : scratch, errorText_,
                            FormatRunLog("Failed to execute the SQL statement : \"%s\".",
                                         {ShortenName(statement)})) == kStatementConnectionLost)
        return kScriptConnectionLost;
    return continueOnError_ ? kScriptDone : kScriptStatementFailed;
}

int CStatementRunner::RunAlone(const std::string& statement, bool multiStatementsOff) {
    if (multiStatementsOff && multiOn_) {
        session_.SetMultiStatements(false);
        multiOn_ = false;
    }
    const bool failed = session_.Execute(statement) != kSessionOk;
    int rc = Checked(statement);
    if (rc == kScriptDone && failed)
        rc = Failed(statement);
    SleepStatementDelay(delayMs_);
    return rc;
}

int CStatementRunner::Add(std::string statement) {
    if (Ended != kScriptDone)
        return Ended;
    input_.push_back(std::move(statement));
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
        Ended = rc;
        queue_.clear();
        lineComment_.clear();
        plain_.clear();
        queuedBytes_ = 0;
        input_.clear();
    }
    return rc;
}

int CStatementRunner::Pump(bool force) {
    for (;;) {
        if (input_.empty()) {
            if (!force || queue_.empty())
                return kScriptDone;
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
            continue;
        }
        std::string statement = std::move(input_.front());
        input_.pop_front();
        if (!limitRead_ && delayMs_ == 0 && !ReadPacketLimit())
            noMultiStatements_ = true;
        const CStatementShape shape = ShapeOfStatement(statement);
        const bool batch = Batchable(statement, shape);
        // What is queued goes first; its failure may put statements back before this one.
        if (!queue_.empty() && (!batch || queuedBytes_ + statement.size() + 1 > PacketLimit)) {
            input_.push_front(std::move(statement));
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
            continue;
        }
        if (stopRequested_ && stopRequested_())
            return End(kScriptCancelled);
        const bool rowChange = statement == kExecute && sqlRowChange_;
        Follow(statement);
        if (!batch) {
            if (const int rc = End(RunAlone(statement, shape.OwnSemicolon)); rc != kScriptDone)
                return rc;
            continue;
        }
        queuedBytes_ += statement.size() + 1;
        lineComment_.push_back(shape.EndsInLineComment);
        plain_.push_back(shape.PlainChange);
        queue_.push_back(std::move(statement));
        // A row change that found no row stops the run before anything after it has run.
        if ((rowChange && !continueOnError_) || queuedBytes_ >= PacketLimit) {
            if (const int rc = SendQueue(); rc != kScriptDone)
                return rc;
        }
    }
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
    std::vector<std::string> queue = std::move(queue_);
    std::vector<bool> lineComment = std::move(lineComment_);
    std::vector<bool> plain = std::move(plain_);
    queue_.clear();
    lineComment_.clear();
    plain_.clear();
    queuedBytes_ = 0;
    if (queue.size() == 1)
        return End(RunAlone(queue[0], false));
    if (!multiOn_) {
        if (session_.SetMultiStatements(true) != kSessionOk) {
            // No multi-statement mode: each runs alone.
            for (size_t i = queue.size(); i-- > 0;)
                input_.push_front(std::move(queue[i]));
            noMultiStatements_ = true;
            return kScriptDone;
        }
        multiOn_ = true;
    }
    const bool wrap = ownCommits_ && !noWrap_ &&
                      std::all_of(plain.begin(), plain.end(), [](bool p) { return p; });
    const size_t first = wrap ? 1 : 0;
    const size_t total = queue.size() + (wrap ? 3 : 0);
    packet_.clear();
    if (wrap) {
        packet_ += kAutocommitOff;
        packet_ += ';';
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        if (i > 0)
            packet_ += ';';
        packet_ += queue[i];
        if (lineComment[i])
            packet_ += '\n';
    }
    if (wrap) {
        packet_ += ';';
        packet_ += kCommit;
        packet_ += ';';
        packet_ += kAutocommitOn;
    }
    int checkedRc = kScriptDone;
    bool failed = false;
    const size_t ran = session_.ExecuteBatch(packet_, total, failed, [&](size_t i) {
        if (i >= first && i - first < queue.size() && checkedRc == kScriptDone)
            checkedRc = Checked(queue[i - first]);
    });
    SleepStatementDelay(delayMs_);
    if (checkedRc != kScriptDone)
        return End(checkedRc);
    if (ran == total)
        return kScriptDone;
    if (wrap && ran == 0) {
        // The transaction did not open: the statements go again, each committing itself.
        noWrap_ = true;
        for (size_t i = queue.size(); i-- > 0;)
            input_.push_front(std::move(queue[i]));
        return kScriptDone;
    }
    if (wrap && ran >= total - 2) {
        // The packet's changes are undone (COMMIT failed), or the session would go on without
        // committing each statement.
        const int rc = Failed(ran == total - 2 ? kCommit : kAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    const size_t at = ran - first;  // the statement that failed or gave no result
    if (failed && wrap && UndoesTransaction(session_.GetErrorNumber())) {
        const int rc = Failed(queue[at]);
        if (rc == kScriptDone || rc == kScriptStatementFailed)
            session_.Execute(kAutocommitOn);
        return End(rc == kScriptDone ? kScriptStatementFailed : rc);
    }
    // A parse error's text quotes what follows it, which in a packet would be the next
    // statements: the statement alone gives the server's own text (it ran nothing). So does
    // a statement that gave no result.
    const bool again = !failed || (session_.GetErrorNumber() == ER_PARSE_ERROR &&
                                   at + 1 < queue.size() && !session_.ConnectionLost());
    int rc = kScriptDone;
    if (!again) {
        rc = Checked(queue[at]);
        if (rc == kScriptDone)
            rc = Failed(queue[at]);
    }
    // What ran before it is committed, as each statement would have been.
    if (wrap && (rc == kScriptDone || rc == kScriptStatementFailed)) {
        if (const int committed = CommitAfterFailure(); committed != kScriptDone)
            return End(committed);
    }
    if (rc == kScriptDone && again)
        rc = RunAlone(queue[at], false);
    if (End(rc) != kScriptDone)
        return rc;
    // The rest goes again, in order, ahead of what came after it; what @sql holds after a
    // failure is not known.
    sqlSingle_ = preparedSingle_ = false;
    sqlRowChange_ = false;
    for (size_t i = queue.size(); i-- > at + 1;)
        input_.push_front(std::move(queue[i]));
    return kScriptDone;
}
