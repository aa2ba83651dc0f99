// Turns one decoded binary-log event into the SQL statements that replay it.
//
// Row events give column positions, not names or signedness. Their statements look both up in
// information_schema of the replaying server (by database, table and ordinal position) into
// user variables, assemble the final INSERT, UPDATE or DELETE as a string with CONCAT, and
// prepare and execute it. Every value literal therefore stands inside a quoted string: values
// are numbers, hexadecimal, apostrophe-quoted temporal texts or NULL, never anything that holds
// a double quote or a backslash.
//
// The lookups of a table are made once, before its first rows, and serve the rows of later
// events of the same table until a replayed statement may have changed the table or the
// variables (any statement other than BEGIN and COMMIT, or a user-variable event).
//
// What the row statements must not do on the replaying server:
//   - assign a generated column: the server refuses any value but DEFAULT, so every assigned
//     value stands in IF(@Gn,'DEFAULT',value);
//   - find the wrong row of a table without a key: the WHERE compares strings by the column's
//     collation ('a' = 'A '), so @BYTEWISE puts BINARY before the string columns of such a
//     table (a table with a key keeps the plain comparison, which can use its index);
//   - fire the replaying server's triggers on rows the source's triggers already handled: the
//     log holds what they wrote. MariaDB marks the tables that have triggers and writes the
//     statement's text before its rows; for such a statement the fragment replays the text
//     itself (the triggers then run there as they ran on the source) and its rows only where
//     the text did not run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogValues.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/GeneratedColumns.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

using namespace binlog;

namespace {

// After a replayed statement: whether it ran (ROW_COUNT() is -1 after a failure and after the
// neutral statement that stands in for a statement a restore leaves out).
constexpr char kNoteStatementRan[] = "SET @STMT_RAN = (ROW_COUNT() >= 0)";
// Before a row of such a statement runs: where the statement ran, its rows do not.
constexpr char kGuardRow[] = "SET @sql = IF(@STMT_RAN, 'SELECT 0', @sql)";

// A name as a string literal: between apostrophes with apostrophes doubled, which reads the
// same whatever the sql_mode. A backslash reads differently with NO_BACKSLASH_ESCAPES, so a
// name holding one (or a NUL) is written as converted hexadecimal instead.
std::string NameLiteral(const std::string& name) {
    if (name.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
        return "CONVERT(" + HexLiteral(name) + " USING utf8mb4)";
    }
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// Writes "SET @sql = CONCAT(piece, piece, ...)" into a statement, piece by piece: text between
// the quote character, user variables and expressions. Text never holds a backslash
// (hexadecimal expressions stand in for texts that do), so a piece reads the same with and
// without NO_BACKSLASH_ESCAPES; the quote character inside a text is doubled.
class CConcat {
  public:
    // `slot`: the suffix of the table's lookup variables (@Cn, @Gn).
    CConcat(std::string& out, char quote, std::string_view slot = {})
        : out_(out), quote_(quote), slot_(slot) {
        out_ += kFragmentAssembly;
    }

    // Goes on with a statement whose text so far (written elsewhere, or copied from a
    // statement that stopped at the same point) ends inside a text piece.
    struct ContinueInText {};
    CConcat(std::string& out, char quote, ContinueInText, std::string_view slot = {})
        : out_(out), quote_(quote), slot_(slot), pieces_(1), open_(true) {}

    CConcat& Text(std::string_view text) {
        Open();
        if (text.find(quote_) == std::string_view::npos) {
            out_ += text;
            return *this;
        }
        for (char ch : text) {
            if (ch == quote_)
                out_ += quote_;
            out_ += ch;
        }
        return *this;
    }

    // Text of this file that holds neither quote character.
    CConcat& Fixed(std::string_view text) {
        Open();
        out_ += text;
        return *this;
    }

    // The user variable holding the name of `column` (0-based): @C and its 1-based number.
    CConcat& ColumnName(uint32_t column) {
        Close();
        Separate();
        out_ += std::string_view("@C");
        AppendUnsigned(out_, column + 1);
        out_ += slot_;
        return *this;
    }

    // A user variable holding text, such as @BYTEWISE.
    CConcat& Variable(std::string_view name) {
        Close();
        Separate();
        out_ += name;
        return *this;
    }

    // Opens the value assigned to `column` (0-based): DEFAULT where the replaying server
    // computes the column (@Gn), else the literal written next, inside a text piece that
    // CloseValue ends.
    CConcat& OpenValue(uint32_t column) {
        Close();
        Separate();
        out_ += std::string_view("IF(@G");
        AppendUnsigned(out_, column + 1);
        out_ += slot_;
        out_ += std::string_view(",'DEFAULT',");
        out_ += quote_;
        open_ = true;
        return *this;
    }
    CConcat& CloseValue() {
        out_ += quote_;
        out_ += ')';
        open_ = false;
        return *this;
    }

    // Any bytes, such as a logged statement: as text, with the backslashes and NUL bytes as
    // CHAR() pieces, so that the text reads the same whatever the sql_mode.
    CConcat& Bytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const size_t special = bytes.find_first_of(std::string_view("\\\0", 2));
            if (special != 0)
                Text(bytes.substr(0, special));
            if (special == std::string_view::npos)
                break;
            Close();
            Separate();
            out_ +=
                bytes[special] == '\\' ? std::string_view("CHAR(92)") : std::string_view("CHAR(0)");
            bytes.remove_prefix(special + 1);
        }
        return *this;
    }

    // A name or other outside text: as text, or as a converted hexadecimal expression when it
    // holds a backslash or a NUL byte.
    CConcat& Name(std::string_view text) {
        if (text.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos)
            return Text(text);
        Close();
        Separate();
        out_ += "CONVERT(" + HexLiteral(text) + " USING utf8mb4)";
        return *this;
    }

    void Finish() {
        Close();
        out_ += ')';
    }

  private:
    void Open() {
        if (!open_) {
            Separate();
            out_ += quote_;
            open_ = true;
        }
    }
    void Separate() {
        if (pieces_++ > 0)
            out_ += std::string_view(", ");
    }
    void Close() {
        if (open_)
            out_ += quote_;
        open_ = false;
    }

    std::string& out_;
    char quote_;
    std::string_view slot_;
    size_t pieces_ = 0;
    bool open_ = false;
};

// The session settings the fragment keeps track of, as its SET statements begin.
constexpr std::string_view kSessionSqlMode = "SET @@session.sql_mode=";
constexpr std::string_view kSessionTimeZone = "SET @@session.time_zone=";
constexpr std::string_view kSessionForeignKeyChecks = "SET @@session.foreign_key_checks=";
// MariaDB 10.11: an INSERT may give the period columns of a system-versioned table their values.
constexpr std::string_view kSessionInsertHistory =
    "SET @@session.system_versioning_insert_history=";

// What row statements run under. A row image holds the values the source stored, not a
// statement to compute them: the destination must store them as they are, whatever sql_mode
// the source or the destination has. NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an
// AUTO_INCREMENT column; without strict mode, zero dates and ENUM's empty member (0) are
// stored as the source stored them; ALLOW_INVALID_DATES keeps the dates that mode let the
// source store. Timestamps are written as seconds since 1970 (FROM_UNIXTIME), which only a
// time zone without daylight saving time turns back into the same instant.
constexpr char kRowSqlMode[] = "'NO_AUTO_VALUE_ON_ZERO,ALLOW_INVALID_DATES'";
constexpr char kRowTimeZone[] = "'+00:00'";

std::string NeutralStatement(char quote) {
    std::string out;
    CConcat(out, quote).Text("SHOW VARIABLES;").Finish();
    return out;
}

std::string TableColumnsWhere(const std::string& database, const std::string& table) {
    return " FROM `information_schema`.`columns` WHERE `table_schema` = " + NameLiteral(database) +
           " AND `table_name` = " + NameLiteral(table);
}

std::string ColumnsWhere(const std::string& database, const std::string& table, uint32_t n) {
    return TableColumnsWhere(database, table) + " AND `ordinal_position` = " + std::to_string(n) +
           ")";
}

// Strings compared in a WHERE: by the column's collation, unless @BYTEWISE says otherwise.
bool IsStringColumn(int32_t type) {
    return type == kTypeVarchar || type == kTypeString || type == kTypeBlob ||
           type == kTypeVarString;
}

// Whether a logged statement can be replayed as it stands instead of its rows: one INSERT,
// REPLACE, UPDATE or DELETE that reads no variable (user and system variables are not in
// the log of a row-logged statement, and the fragment's own @ variables would be read
// instead). Anything else (LOAD DATA reads files, a statement holding code in version
// comments) replays its rows.
bool IsReplayableStatement(std::string_view text) {
    CSqlScanner scanner;
    size_t i = 0;
    std::string firstWord;
    bool inWord = false;
    while (i < text.size()) {
        const SqlScanState before = scanner.State;
        const char c = text[i];
        bool lineFeed = false;
        scanner.ScanLine(text.data() + i, text.data() + i + 1, lineFeed);
        ++i;
        const bool code = before == SqlScanState::kCode || before == SqlScanState::kDash ||
                          before == SqlScanState::kSlash;
        if (!code || scanner.State != SqlScanState::kCode)
            continue;
        if (c == '@')
            return false;
        if (firstWord.empty() || inWord) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter) {
                firstWord += c;
                inWord = true;
            } else if (inWord) {
                inWord = false;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                return false;  // the statement opens with something else
            }
        }
    }
    // A version comment ("/*!") scans as code: its words would count here, so a statement
    // opening with one is not taken.
    if (text.find("/*!") != std::string_view::npos || text.find("/*M!") != std::string_view::npos)
        return false;
    for (std::string_view verb : {"INSERT", "REPLACE", "UPDATE", "DELETE"}) {
        if (AsciiEqualsNoCase(firstWord, verb))
            return true;
    }
    return false;
}

// A fresh statement with room for the text expected and for the terminator and line end
// that the driver appends.
std::string& NewStatement(std::vector<std::string>& statements, size_t expected) {
    statements.emplace_back().reserve(expected + 16);
    return statements.back();
}

}  // namespace

int CBinlogDecoder::EventToSql(std::vector<std::string>& statements, std::vector<uint32_t>& lengths,
                               MYSQL* connection, const unsigned char* event, uint32_t length) {
    statements.clear();
    lengths.clear();
    ErrorText.clear();
    OwnDelimiterStatement = std::string::npos;
    if (connection == nullptr)
        return Fail("no connection");
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    EscapeConnection = connection;
    EventType = event[kHeaderType];
    int rc = ParseEvent(event, length, EventType);
    if (rc == kBinlogNeedsConnection)
        rc = Fail("event needs a connection");
    if (rc == kBinlogParsed) {
        switch (EventType) {
            case kQueryEvent:
                rc = QueryToSql(statements);
                break;
            case kXidEvent:
                statements.push_back("COMMIT");
                break;
            case kTableMapEvent:
                if (!Database.empty() && KeepsCurrentTable())
                    statements.push_back("USE " + QuoteIdentifier(Database));
                break;
            case kIntvarEvent:
                if (!IntVarValue.empty()) {
                    statements.push_back(
                        std::string("SET @@") +
                        (IntVarType == kLastInsertId ? "last_insert_id = " : "insert_id = ") +
                        IntVarValue);
                }
                break;
            case kRandEvent:
                if (!RandSeed1.empty())
                    statements.push_back("SET @@rand_seed1 =" + RandSeed1);
                if (!RandSeed2.empty())
                    statements.push_back("SET @@rand_seed2 =" + RandSeed2);
                break;
            case kUserVarEvent:
                if (!UserVarName.empty()) {
                    statements.push_back("SET @" + QuoteIdentifier(UserVarName) +
                                         ":=" + UserVarValue);
                }
                break;
            case kGtidEvent:
                // MariaDB writes no BEGIN: its GTID event opens the transaction.
                if (GtidStartsTransaction != 0)
                    statements.push_back("BEGIN");
                break;
            case kWriteRowsEventV1:
            case kUpdateRowsEventV1:
            case kDeleteRowsEventV1:
            case kWriteRowsEventV2:
            case kUpdateRowsEventV2:
            case kDeleteRowsEventV2:
                if (KeepsCurrentTable())
                    rc = RowsToSql(statements);
                break;
            case kStartEventV3:
                rc = kBinlogNothingToReplay;
                break;
            default:
                break;
        }
    }
    if (RowsStatement_.Ends)
        EndRowsStatement();
    // What a replayed statement may change: the tables (DDL) and the user variables that
    // hold the lookups. Transaction brackets change neither. A failed event may have left
    // its lookups out of the output.
    if (rc < 0 || EventType == kUserVarEvent ||
        (EventType == kQueryEvent && Query != "BEGIN" && Query != "COMMIT")) {
        InvalidateLookups();
    }
    EscapeConnection = nullptr;
    lengths.clear();
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
    return rc;
}

int CBinlogDecoder::QueryToSql(std::vector<std::string>& statements) {
    std::string timestamp = "SET TIMESTAMP = " + std::to_string(EventTime);
    if (EventMicroseconds >= 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", EventMicroseconds);
        timestamp += fraction;
    }
    statements.push_back(timestamp);
    if (!QueryDatabase.empty())
        statements.push_back("USE " + QuoteIdentifier(QueryDatabase));
    // What row statements set in between is set back to what the source logged.
    if (Flags2Changed != 0 ||
        (Flags2Known != 0 && ForeignKeyChecks != ReplaySession_.ForeignKeyChecks)) {
        statements.push_back("SET @@session.foreign_key_checks=" + ForeignKeyChecks);
        statements.push_back("SET @@session.sql_auto_is_null=" + SqlAutoIsNull);
        statements.push_back("SET @@session.unique_checks=" + UniqueChecks);
        statements.push_back("SET @@session.autocommit=" + Autocommit);
        ReplaySession_.ForeignKeyChecks = ForeignKeyChecks;
    }
    SetReplaySession(statements, kSessionSqlMode, SqlMode, ReplaySession_.SqlMode);
    if (CharsetChanged != 0) {
        if (CharsetNames.size() < 3)
            return Fail("character set names missing");
        statements.push_back("SET @@session.character_set_client=" + CharsetNames[0]);
        statements.push_back("SET @@session.collation_connection=" + CharsetNames[1]);
        statements.push_back("SET @@session.collation_server=" + CharsetNames[2]);
    }
    if (AutoIncrementChanged != 0) {
        if (AutoIncrement.size() < 2)
            return Fail("auto_increment values missing");
        statements.push_back("SET @@session.auto_increment_increment=" + AutoIncrement[0]);
        statements.push_back("SET @@session.auto_increment_offset=" + AutoIncrement[1]);
    }
    if (!TimeZone.empty() && LoggedTimeZone().empty())
        return Fail("time zone name cannot be written as SQL");
    SetReplaySession(statements, kSessionTimeZone, LoggedTimeZone(), ReplaySession_.TimeZone);
    if (LcTimeNamesChanged != 0)
        statements.push_back("SET @@session.lc_time_names=" + LcTimeNames);
    if (CharsetDatabaseChanged != 0) {
        statements.push_back("SET @@session.collation_database=" +
                             (CharsetDatabase.empty() ? std::string("DEFAULT") : CharsetDatabase));
    }
    if (!Query.empty()) {
        if (Query.find(';') != std::string::npos)
            OwnDelimiterStatement = statements.size();
        statements.push_back(Query);
    }
    return kBinlogConverted;
}

bool CBinlogDecoder::KeepsCurrentTable() {
    if (!KeepsTable)
        return true;
    auto [known, added] = KeptTables_.try_emplace({Database, Table}, true);
    if (added)
        known->second = KeepsTable(Database, Table);
    return known->second;
}

char CBinlogDecoder::ConcatQuote() const {
    // With ANSI_QUOTES a double-quoted text is an identifier. The replaying session has the
    // sql_mode the fragment set last: a logged one as a number, the row statements' own, or,
    // before the fragment set any, whatever the destination has, where only the apostrophe
    // is sure to quote a text.
    constexpr uint64_t kModeAnsiQuotes = 0x4;
    const std::string& mode = ReplaySession_.SqlMode;
    if (mode == kRowSqlMode)
        return '"';
    if (mode.empty())
        return '\'';
    return (std::strtoull(mode.c_str(), nullptr, 10) & kModeAnsiQuotes) != 0 ? '\'' : '"';
}

void CBinlogDecoder::SetReplaySession(std::vector<std::string>& statements,
                                      std::string_view variable, const std::string& value,
                                      std::string& current) {
    if (value.empty() || value == current)
        return;
    statements.push_back(std::string(variable) + value);
    current = value;
}

void CBinlogDecoder::SetRowSession(std::vector<std::string>& statements) {
    SetReplaySession(statements, kSessionSqlMode, kRowSqlMode, ReplaySession_.SqlMode);
    SetReplaySession(statements, kSessionTimeZone, kRowTimeZone, ReplaySession_.TimeZone);
    SetReplaySession(statements, kSessionForeignKeyChecks,
                     (RowsFlags_ & kRowsFlagNoForeignKeyChecks) != 0 ? "0" : "1",
                     ReplaySession_.ForeignKeyChecks);
}

std::string CBinlogDecoder::LoggedTimeZone() const {
    if (TimeZone.empty() || TimeZone.find_first_of(std::string("'\\\0", 3)) != std::string::npos)
        return {};
    return "'" + TimeZone + "'";
}

void CBinlogDecoder::SetLoggedSession(std::vector<std::string>& statements) {
    SetReplaySession(statements, kSessionSqlMode, SqlMode, ReplaySession_.SqlMode);
    SetReplaySession(statements, kSessionTimeZone, LoggedTimeZone(), ReplaySession_.TimeZone);
    if (Flags2Known != 0)
        SetReplaySession(statements, kSessionForeignKeyChecks, ForeignKeyChecks,
                         ReplaySession_.ForeignKeyChecks);
}

void CBinlogDecoder::InvalidateLookups() {
    Looked_.clear();
    KnownVersioning_.clear();
}

void CBinlogDecoder::SelectSlot() {
    auto [slot, added] = Slots_.try_emplace({Database, Table});
    if (added && Slots_.size() > 1)
        slot->second = "_" + std::to_string(Slots_.size());
    Slot_ = slot->second;
}

void CBinlogDecoder::AppendColumnLookups(std::vector<std::string>& statements,
                                         const std::vector<uint32_t>& named,
                                         const std::vector<uint32_t>& assigned, bool bytewise) {
    // The replaying session keeps what earlier lookups of a table set as long as nothing
    // could have changed the table or the variables (see EventToSql); other tables have
    // variables of their own. A lookup assigns from a subquery, so one that finds nothing
    // leaves NULL instead of a value from another table: the assembled statement is then
    // NULL and fails to prepare rather than touch the wrong columns.
    CLookedUp& looked = Looked_[Slot_];
    if (looked.ColumnTypes != ColumnTypes || looked.Name.size() != ColumnCount) {
        looked.ColumnTypes = ColumnTypes;
        looked.Name.assign(ColumnCount, 0);
        looked.Unsigned.assign(ColumnCount, 0);
        looked.Binary.assign(ColumnCount, 0);
        looked.Generated.assign(ColumnCount, 0);
        looked.Bytewise = false;
    }
    // One assignment "@<variable><n> = (SELECT <expression> ...)" for a column not looked up
    // yet.
    auto assignment = [&](std::vector<uint8_t>& done, uint32_t column, const char* variable,
                          const std::string& expression) {
        if (column >= done.size() || done[column] != 0)
            return std::string();
        done[column] = 1;
        const std::string set = std::string("@") + variable + std::to_string(column + 1) + Slot_;
        // The period columns of a system-versioned table: named as the source names them (the
        // server lists none when the table names none), and written, never DEFAULT.
        if (Versioning_.IsPeriodColumn(column) && (variable[0] == 'C' || variable[0] == 'G')) {
            if (variable[0] == 'G')
                return set + " = 0";
            const std::string& name =
                column == Versioning_.Start ? Versioning_.StartName : Versioning_.EndName;
            return set + " = " + NameLiteral(ReplaceAll(name, "`", "``"));
        }
        return set + " = (SELECT " + expression + ColumnsWhere(Database, Table, column + 1);
    };
    auto lookup = [&](std::vector<uint8_t>& done, uint32_t column, const char* variable,
                      const std::string& expression) {
        std::string set = assignment(done, column, variable, expression);
        if (!set.empty())
            statements.push_back("SET " + set);
    };
    for (const std::string& n : UnsignedLookups) {
        lookup(looked.Unsigned, static_cast<uint32_t>(std::stoul(n)) - 1, "UN",
               "IF((`column_type` LIKE '%unsigned%'),1,0)");
    }
    for (const std::string& n : BinaryLookups) {
        lookup(looked.Binary, static_cast<uint32_t>(std::stoul(n)) - 1, "BN",
               "IF((`data_type` = 'char'),0,1)");
    }
    for (uint32_t c : named)
        lookup(looked.Name, c, "C", "REPLACE(`column_name`,'`','``')");
    // What the rows of a table need to be written and found right, in one statement.
    std::string set;
    auto add = [&set](const std::string& one) {
        if (one.empty())
            return;
        set += set.empty() ? "SET " : ", ";
        set += one;
    };
    const std::string generated = "IF(" + GeneratedColumnCondition() + ",1,0)";
    for (uint32_t c : assigned)
        add(assignment(looked.Generated, c, "G", generated));
    if (bytewise && !looked.Bytewise) {
        looked.Bytewise = true;
        // The key the server itself finds rows by: the primary key, or else a unique key of
        // NOT NULL columns, both shown as PRI.
        add("@BYTEWISE" + Slot_ + " = (SELECT IF(COUNT(*) > 0,'','BINARY ')" +
            TableColumnsWhere(Database, Table) + " AND `column_key` = 'PRI')");
    }
    if (!set.empty())
        statements.push_back(std::move(set));
}

void CBinlogDecoder::AppendStatementReplay(std::vector<std::string>& statements) {
    // A statement, not stored values: it runs as the source's last logged settings say.
    SetLoggedSession(statements);
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    statements.push_back("SET TIMESTAMP = " + std::to_string(EventTime));
    statements.push_back("USE " + QuoteIdentifier(RowsStatement_.TriggersDatabase));
    // Assembled like a row statement, so that a restore finds its table by the same rule and
    // leaves it out with its table.
    statements.push_back(neutral);
    std::string& replay = NewStatement(statements, RowsStatement_.Text.size() + 32);
    CConcat(replay, quote).Bytes(RowsStatement_.Text).Finish();
    statements.emplace_back(kFragmentPrepare);
    statements.emplace_back(kFragmentExecute);
    statements.push_back(kNoteStatementRan);
    statements.push_back(neutral);
}

int CBinlogDecoder::RowsToSql(std::vector<std::string>& statements) {
    if (RowsStatement_.Starts && RowsStatement_.Triggers &&
        IsReplayableStatement(RowsStatement_.Text)) {
        AppendStatementReplay(statements);
        RowsStatement_.Replayed = true;
    }
    const int rc = RowStatements(statements);
    // The statements of a failed event are dropped: its rows run unguarded then.
    if (rc < 0 && RowsStatement_.Starts)
        RowsStatement_.Replayed = false;
    return rc;
}

int CBinlogDecoder::RowStatements(std::vector<std::string>& statements) {
    const uint32_t c = ColumnCount;
    if (c == 0)
        return kBinlogConverted;
    bool update = EventType == kUpdateRowsEventV1 || EventType == kUpdateRowsEventV2;
    const bool write = EventType == kWriteRowsEventV1 || EventType == kWriteRowsEventV2;
    const size_t rows = Values.size() / c;
    if (Values.size() != rows * c || (update && ValuesAfter.size() != rows * c)) {
        return Fail("row images hold an inconsistent number of values");
    }
    if (rows == 0)
        return kBinlogConverted;
    if (PresentColumns.empty()) {
        return Fail(write ? "write event without columns"
                          : "row event without columns to find the row by");
    }
    if (update && PresentColumnsAfter.empty())
        return kBinlogConverted;
    // A system-versioned table keeps its history with its rows (see PlanVersionedRows).
    CRowPlan plan;
    if (ReadVersioning() != kBinlogParsed || PlanVersionedRows(rows, plan) != kBinlogParsed)
        return kBinlogFailed;
    update = update && !plan.Deletes;
    SetRowSession(statements);
    if (Versioning_.Versioned && write)
        SetReplaySession(statements, kSessionInsertHistory, "1", ReplaySession_.InsertHistory);
    const std::string table = QuoteIdentifier(Database) + "." + QuoteIdentifier(Table);
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    // Every assembled statement is followed by the prepare and execute statements and by the
    // neutral one, so that @sql never holds a statement that has run: a restore that leaves
    // out an assembled statement (a table it does not restore) runs the neutral one instead.
    // The rows of a statement the fragment replays itself run only where it did not.
    const bool guarded = RowsStatement_.Replayed;
    auto run = [&]() {
        if (guarded)
            NewStatement(statements, sizeof kGuardRow) = kGuardRow;
        NewStatement(statements, kFragmentPrepare.size()) = kFragmentPrepare;
        NewStatement(statements, kFragmentExecute.size()) = kFragmentExecute;
        NewStatement(statements, neutral.size()) = neutral;
    };

    // The rows of an event differ only in their values. What lies between the values is
    // written once for the event: `head` opens the statement, and each piece in between
    // starts and ends inside a text piece of the CONCAT, so the values and the pieces are
    // simply put one after the other.
    std::string head;
    auto between = [this, quote](auto&& write) {
        std::string piece;
        CConcat sql(piece, quote, CConcat::ContinueInText{}, Slot_);
        write(sql);
        return piece;
    };
    // A value literal never holds a double quote, but temporal and bit literals hold
    // apostrophes.
    auto value = [quote](std::string& out, const std::string& literal) {
        if (quote == '"' || literal.find(quote) == std::string::npos) {
            out += literal;
            return;
        }
        for (char ch : literal) {
            if (ch == quote)
                out += quote;
            out += ch;
        }
    };
    auto finish = [quote](std::string& out, const std::string& last) {
        out += last;
        out += quote;
        out += ')';
    };
    size_t expected = 0;  // the size of the last assembled statement

    if (write) {
        // With a partial image (binlog_row_image MINIMAL or NOBLOB) the missing columns must
        // take their defaults, so the columns are named.
        // So are those of a system-versioned table, whose period columns are invisible.
        const bool partial = PresentColumns.size() != c || Versioning_.Versioned;
        AppendColumnLookups(statements, partial ? PresentColumns : std::vector<uint32_t>{},
                            PresentColumns);
        NewStatement(statements, neutral.size()) = neutral;
        CConcat sql(head, quote, Slot_);
        sql.Fixed(DecoderOptions.UseReplaceToInsert != 0 ? "REPLACE " : "INSERT ");
        if (DecoderOptions.UseInsertDelayed != 0)
            sql.Fixed("DELAYED ");
        if (DecoderOptions.UseInsertIgnore != 0)
            sql.Fixed("IGNORE ");
        sql.Fixed("INTO ").Name(table);
        if (partial) {
            sql.Fixed(" (`");
            for (size_t k = 0; k < PresentColumns.size(); ++k) {
                sql.ColumnName(PresentColumns[k]);
                sql.Fixed(k + 1 < PresentColumns.size() ? "`,`" : "`)");
            }
        }
        sql.Fixed(" VALUE(").OpenValue(PresentColumns[0]);
        const std::string separator =
            DecoderOptions.UseFieldsTerminated == 1 ? DecoderOptions.FieldsTerminated : ",";
        // Before the value of each present column but the first, and before a row's first.
        std::vector<std::string> nextValue(PresentColumns.size());
        for (size_t k = 1; k < PresentColumns.size(); ++k) {
            nextValue[k] = between(
                [&](CConcat& s) { s.CloseValue().Fixed(",").OpenValue(PresentColumns[k]); });
        }
        const std::string nextRow = between([&](CConcat& s) {
            s.CloseValue().Fixed(")").Name(separator).Fixed("(").OpenValue(PresentColumns[0]);
        });
        const std::string tail = between([](CConcat& s) { s.CloseValue().Fixed(");"); });
        const size_t batch = DecoderOptions.MultipleRowNumber > 0
                                 ? static_cast<size_t>(DecoderOptions.MultipleRowNumber)
                                 : 1;
        const std::vector<size_t>& written = plan.Rows;
        for (size_t first = 0; first < written.size(); first += batch) {
            const size_t last = std::min(written.size(), first + batch);
            std::string& out = NewStatement(statements, expected);
            out += head;
            for (size_t i = first; i < last; ++i) {
                if (i > first)
                    out += nextRow;
                for (size_t k = 0; k < PresentColumns.size(); ++k) {
                    if (k > 0)
                        out += nextValue[k];
                    value(out, Values[written[i] * c + PresentColumns[k]]);
                }
            }
            finish(out, tail);
            expected = out.size();
            run();
        }
        return kBinlogConverted;
    }

    // Update and delete: one statement per row, finding the row by the columns of the before
    // image and setting those of the after image.
    // The period columns of a system-versioned table are the server's to set.
    std::vector<uint32_t> assigned;
    if (update) {
        for (uint32_t k : PresentColumnsAfter) {
            if (!Versioning_.IsPeriodColumn(k))
                assigned.push_back(k);
        }
        if (assigned.empty())
            return kBinlogConverted;
    }
    std::vector<uint32_t> named = PresentColumns;
    named.insert(named.end(), assigned.begin(), assigned.end());
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    const bool strings =
        std::any_of(PresentColumns.begin(), PresentColumns.end(),
                    [this](uint32_t k) { return IsStringColumn(Columns[k].Type); });
    AppendColumnLookups(statements, named, assigned, strings);
    NewStatement(statements, neutral.size()) = neutral;
    // Before each SET value: the column's name, " = " and the opening of the value; before
    // each WHERE value: the name and the text piece that the comparison opens (it depends on
    // the value).
    std::vector<std::string> setNames, whereNames;
    if (update) {
        CConcat(head, quote, Slot_).Fixed("UPDATE ").Name(table).Fixed(" SET `");
        for (size_t k = 0; k < assigned.size(); ++k) {
            setNames.push_back(between([&](CConcat& s) {
                if (k > 0)
                    s.CloseValue().Fixed(", `");
                s.ColumnName(assigned[k]).Fixed("` = ").OpenValue(assigned[k]);
            }));
        }
    } else {
        CConcat(head, quote, Slot_).Fixed("DELETE FROM ").Name(table).Fixed(" WHERE ");
    }
    for (size_t k = 0; k < PresentColumns.size(); ++k) {
        const uint32_t column = PresentColumns[k];
        whereNames.push_back(between([&](CConcat& s) {
            if (k == 0 && update)
                s.CloseValue().Fixed(" WHERE ");
            else if (k > 0)
                s.Fixed(" AND ");
            if (IsStringColumn(Columns[column].Type))
                s.Variable("@BYTEWISE" + Slot_);
            s.Fixed("`").ColumnName(column).Fixed("");
        }));
    }
    const std::string tail = between([](CConcat& s) { s.Fixed(" LIMIT 1;"); });
    for (size_t r = 0; r < rows; ++r) {
        // The server versions the row at the statement's time: the source's.
        if (!plan.Times.empty())
            statements.push_back("SET TIMESTAMP = " + plan.Times[r]);
        std::string& out = NewStatement(statements, expected);
        out += head;
        for (size_t k = 0; k < setNames.size(); ++k) {
            out += setNames[k];
            value(out, ValuesAfter[r * c + assigned[k]]);
        }
        for (size_t k = 0; k < whereNames.size(); ++k) {
            const std::string& literal = Values[r * c + PresentColumns[k]];
            out += whereNames[k];
            out += literal == "NULL" ? std::string_view("` IS ") : std::string_view("` = ");
            value(out, literal);
        }
        finish(out, tail);
        expected = out.size();
        run();
    }
    return kBinlogConverted;
}
