// Turns one decoded binary-log event into the SQL statements that replay it.
//
// Row events give column positions, not names or signedness. Their statements look both up in
// information_schema of the replaying server (by database, table and ordinal position) into
// user variables, assemble the final INSERT, UPDATE or DELETE as a string with CONCAT, and
// prepare and execute it. Every value literal therefore stands inside a quoted string (its
// quote characters doubled): values are numbers, hexadecimal, apostrophe-quoted temporal texts,
// _binary'...' strings of printable ASCII or NULL, never anything that holds a backslash, so
// that the texts read the same whatever NO_BACKSLASH_ESCAPES says.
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
//     log holds what they wrote. The rows of a statement on tables with triggers go to the
//     replaying server's own row applier instead, which fires none (BinlogRowApplier.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/binlog/BinlogColumnsQuery.h"
#include "engine/binlog/BinlogConcat.h"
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

// What opens a transaction. Not BEGIN: under sql_mode ORACLE BEGIN opens a block, and the
// first transaction of a fragment runs under whatever sql_mode the destination has.
constexpr std::string_view kStartTransaction = "START TRANSACTION";

// The session settings the fragment keeps track of, as its SET statements begin.
constexpr std::string_view kSessionSqlMode = "SET @@session.sql_mode=";
constexpr std::string_view kSessionTimeZone = "SET @@session.time_zone=";
constexpr std::string_view kSessionForeignKeyChecks = "SET @@session.foreign_key_checks=";
constexpr std::string_view kSessionPseudoThreadId = kFragmentPseudoThreadId;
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
// Rows are stored as the source stored them, whatever its CHECK constraints say (the source may
// have written them with the checks off, as replication applies them): MariaDB's switch, in a
// comment that MySQL reads past, beside a variable of our own so that MySQL has a SET too.
constexpr char kRowCheckConstraints[] =
    "SET /*M!100201 @@session.check_constraint_checks=0, */ @WEXLARCHECKS = 0";
constexpr char kLoggedCheckConstraints[] =
    "SET /*M!100201 @@session.check_constraint_checks=1, */ @WEXLARCHECKS = 1";

}  // namespace

int CBinlogDecoder::EventToSql(std::vector<std::string>& statements, std::vector<uint32_t>& lengths,
                               MYSQL* connection, const unsigned char* event, uint32_t length) {
    statements.clear();
    lengths.clear();
    ErrorText_.clear();
    OwnDelimiter_.clear();
    if (connection == nullptr)
        return Fail("no connection");
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    Converting_ = true;
    int rc = ParseEvent(event, length, event[kHeaderType]);
    const int type = Parser_.Type();
    if (rc == kBinlogNeedsConnection)
        rc = Fail("event needs a connection");
    const bool rowsEvent = IsRowsEventType(type);
    // Rows waiting to go out as one statement go before anything else.
    if (rc == kBinlogParsed && !rowsEvent) {
        Bulk_.Flush(statements);
        Applier_.Flush(statements);
    }
    if (rc == kBinlogParsed) {
        switch (type) {
            case kQueryEvent:
                if (!Xa_.Holding() && EndsPreparedXa()) {
                    rc = XaEndToSql(statements);
                    break;
                }
                if (!Xa_.Holding() && StartsXa())
                    BeginXaHold();
                rc = QueryToSql(statements, Parser_.Query());
                break;
            case kExecuteLoadQueryEvent:
                rc = LoadQueryToSql(statements);
                break;
            case kBeginLoadQueryEvent:
            case kAppendBlockEvent:
            case kDeleteFileEvent:
                Load_.BlockToSql(type, Parser_.Event(), statements);
                break;
            case kXaPrepareEvent:
                if (!Xa_.Holding()) {
                    rc = Fail("XA prepare event outside an XA transaction");
                    break;
                }
                statements.push_back(Parser_.PreparedOnePhase()
                                         ? "XA COMMIT " + Parser_.PreparedXaId() + " ONE PHASE"
                                         : "XA PREPARE " + Parser_.PreparedXaId());
                break;
            case kXidEvent:
                statements.push_back("COMMIT");
                break;
            case kTableMapEvent:
                if (!Current_.Database.empty() && KeepsCurrentTable())
                    statements.push_back("USE " + QuoteIdentifier(Current_.Database));
                break;
            case kIntvarEvent:
                if (!Parser_.IntVarValue().empty()) {
                    statements.push_back(std::string("SET @@") +
                                         (Parser_.IntVarType() == kLastInsertId
                                              ? "last_insert_id = "
                                              : "insert_id = ") +
                                         Parser_.IntVarValue());
                }
                break;
            case kRandEvent:
                if (!Parser_.RandSeed1().empty())
                    statements.push_back("SET @@rand_seed1 =" + Parser_.RandSeed1());
                if (!Parser_.RandSeed2().empty())
                    statements.push_back("SET @@rand_seed2 =" + Parser_.RandSeed2());
                break;
            case kUserVarEvent:
                if (!Parser_.UserVarName().empty()) {
                    statements.push_back("SET @" + QuoteIdentifier(Parser_.UserVarName()) +
                                         ":=" + Parser_.UserVarValue());
                }
                break;
            case kGtidEvent:
                // MariaDB writes no BEGIN: its GTID event opens the transaction, or names the
                // XA transaction that begins here.
                if (Parser_.GtidPreparesXa()) {
                    if (Xa_.Holding()) {
                        rc = Fail("an XA transaction begins inside another");
                        break;
                    }
                    BeginXaHold();
                    statements.push_back("XA START " + Parser_.GtidXa());
                } else if (Parser_.GtidStartsTransaction()) {
                    statements.push_back(std::string(kStartTransaction));
                }
                break;
            case kWriteRowsEventV1:
            case kUpdateRowsEventV1:
            case kDeleteRowsEventV1:
            case kWriteRowsEventV2:
            case kUpdateRowsEventV2:
            case kDeleteRowsEventV2:
                if (RowsStatement_.Triggers)
                    rc = RowsToApplier(statements);
                else if (KeepsCurrentTable())
                    rc = RowStatements(statements);
                break;
            case kStartEventV3:
                rc = kBinlogNothingToReplay;
                break;
            default:
                break;
        }
    }
    if (RowsStatement_.Ends) {
        if (rc >= 0) {
            Bulk_.Flush(statements);
            Applier_.Flush(statements);
        }
        EndRowsStatement();
    }
    // What a replayed statement may change: the tables (DDL) and the user variables that
    // hold the lookups. Transaction brackets change neither. A failed event may have left
    // its lookups out of the output.
    if (rc < 0 || type == kUserVarEvent || type == kExecuteLoadQueryEvent ||
        (type == kQueryEvent && Parser_.Query() != "BEGIN" && Parser_.Query() != "COMMIT")) {
        InvalidateLookups();
    }
    // The statements of an XA transaction wait for its end.
    if (rc == kBinlogConverted && Xa_.Holding())
        rc = HoldXaStatements(statements);
    if (rc == kBinlogConverted && Xa_.Releasing())
        rc = StartRelease(statements);
    Converting_ = false;
    lengths.clear();
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
    return rc;
}

int CBinlogDecoder::QueryToSql(std::vector<std::string>& statements, const std::string& query) {
    const CBinlogQuerySettings& logged = Parser_.Settings();
    const CBinlogQueryChanges& changed = Parser_.Changes();
    std::string timestamp = "SET TIMESTAMP = " + std::to_string(Parser_.EventTime());
    if (Parser_.EventMicroseconds() >= 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", Parser_.EventMicroseconds());
        timestamp += fraction;
    }
    statements.push_back(timestamp);
    if (!Parser_.QueryDatabase().empty())
        statements.push_back("USE " + QuoteIdentifier(Parser_.QueryDatabase()));
    // After statements the replaying session ran out of the log's order (an XA transaction's),
    // every setting the source logged is set again.
    const bool force = ForceQuerySettings_;
    ForceQuerySettings_ = false;
    // What row statements set in between is set back to what the source logged.
    if (changed.Flags2 || (logged.Flags2Known != 0 &&
                           (force || logged.ForeignKeyChecks != ReplaySession_.ForeignKeyChecks))) {
        statements.push_back("SET @@session.foreign_key_checks=" + logged.ForeignKeyChecks);
        statements.push_back("SET @@session.sql_auto_is_null=" + logged.SqlAutoIsNull);
        statements.push_back("SET @@session.unique_checks=" + logged.UniqueChecks);
        statements.push_back("SET @@session.autocommit=" + logged.Autocommit);
        ReplaySession_.ForeignKeyChecks = logged.ForeignKeyChecks;
    }
    SetReplaySession(statements, kSessionSqlMode, logged.SqlMode, ReplaySession_.SqlMode);
    if (changed.Charset || (force && !logged.CharsetNames.empty())) {
        if (logged.CharsetNames.size() < 3)
            return Fail("character set names missing");
        statements.push_back("SET @@session.character_set_client=" + logged.CharsetNames[0]);
        statements.push_back("SET @@session.collation_connection=" + logged.CharsetNames[1]);
        statements.push_back("SET @@session.collation_server=" + logged.CharsetNames[2]);
    }
    if (changed.AutoIncrement || (force && !logged.AutoIncrement.empty())) {
        if (logged.AutoIncrement.size() < 2)
            return Fail("auto_increment values missing");
        statements.push_back("SET @@session.auto_increment_increment=" + logged.AutoIncrement[0]);
        statements.push_back("SET @@session.auto_increment_offset=" + logged.AutoIncrement[1]);
    }
    if (!logged.TimeZone.empty() && LoggedTimeZone().empty())
        return Fail("time zone name cannot be written as SQL");
    SetReplaySession(statements, kSessionTimeZone, LoggedTimeZone(), ReplaySession_.TimeZone);
    if (changed.LcTimeNames || (force && !logged.LcTimeNames.empty()))
        statements.push_back("SET @@session.lc_time_names=" + logged.LcTimeNames);
    if (changed.CharsetDatabase || (force && !logged.CharsetDatabase.empty())) {
        statements.push_back("SET @@session.collation_database=" + (logged.CharsetDatabase.empty()
                                                                        ? std::string("DEFAULT")
                                                                        : logged.CharsetDatabase));
    }
    // A statement that reads its session (CONNECTION_ID(), temporary tables) runs as the
    // source's session did.
    if ((Parser_.EventFlags() & kFlagThreadSpecific) != 0)
        SetReplaySession(statements, kSessionPseudoThreadId,
                         std::to_string(Parser_.QueryThreadId()), ReplaySession_.PseudoThreadId);
    if (ReplaySession_.CheckConstraints == "0") {
        statements.push_back(kLoggedCheckConstraints);
        ReplaySession_.CheckConstraints = "1";
    }
    if (query == "BEGIN") {
        statements.push_back(std::string(kStartTransaction));
    } else if (!query.empty()) {
        if (query.find(';') != std::string::npos)
            OwnDelimiter_.push_back(statements.size());
        statements.push_back(query);
    }
    return kBinlogConverted;
}

int CBinlogDecoder::LoadQueryToSql(std::vector<std::string>& statements) {
    std::string query = Parser_.Query();
    if (!Load_.MakeLocal(query))
        return Fail("LOAD DATA statement whose file name lies outside its text");
    const int rc = QueryToSql(statements, query);
    if (rc != kBinlogConverted)
        return rc;
    statements.push_back(Load_.FreeStatement());
    return kBinlogConverted;
}

bool CBinlogDecoder::KeepsCurrentTable() {
    if (!KeepsTable_)
        return true;
    auto [known, added] = KeptTables_.try_emplace({Current_.Database, Current_.Table}, true);
    if (added)
        known->second = KeepsTable_(Current_.Database, Current_.Table);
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

void CBinlogDecoder::KeepChangedColumns(size_t rows, std::vector<uint32_t>& assigned) const {
    // A full after image repeats every column the change left alone; assigning them again
    // changes nothing, except where the server would otherwise set a column itself: a
    // TIMESTAMP or DATETIME may change ON UPDATE, so those are always assigned.
    const uint32_t c = Rows_.ColumnCount();
    auto unchanged = [&](uint32_t k) {
        const int32_t type = Rows_.Columns()[k].Type;
        if (type == kTypeTimestamp || type == kTypeTimestamp2 || type == kTypeDateTime ||
            type == kTypeDateTime2 ||
            !std::binary_search(Rows_.Present().begin(), Rows_.Present().end(), k))
            return false;
        for (size_t r = 0; r < rows; ++r) {
            if (Rows_.Values()[r * c + k] != Rows_.ValuesAfter()[r * c + k])
                return false;
        }
        return true;
    };
    std::vector<uint32_t> changed;
    for (uint32_t k : assigned) {
        if (!unchanged(k))
            changed.push_back(k);
    }
    // A change of nothing the image shows still finds its rows as the source did.
    if (!changed.empty())
        assigned = std::move(changed);
}

void CBinlogDecoder::SetRowSession(std::vector<std::string>& statements) {
    SetReplaySession(statements, kSessionSqlMode, kRowSqlMode, ReplaySession_.SqlMode);
    SetReplaySession(statements, kSessionTimeZone, kRowTimeZone, ReplaySession_.TimeZone);
    SetReplaySession(statements, kSessionForeignKeyChecks,
                     (Parser_.RowsFlags() & kRowsFlagNoForeignKeyChecks) != 0 ? "0" : "1",
                     ReplaySession_.ForeignKeyChecks);
    if (ReplaySession_.CheckConstraints != "0") {
        statements.push_back(kRowCheckConstraints);
        ReplaySession_.CheckConstraints = "0";
    }
}

CBulkRowsEvent CBinlogDecoder::BulkEvent(bool update) const {
    return CBulkRowsEvent{Rows_, Current_, update, ConcatQuote()};
}

void CBinlogDecoder::DropHiddenColumns(uint32_t listed) {
    Rows_.DropColumns([this, listed](uint32_t k) {
        return k >= listed && !Versioned_.Current().IsPeriodColumn(k);
    });
}

std::string CBinlogDecoder::LoggedTimeZone() const {
    const std::string& zone = Parser_.Settings().TimeZone;
    if (zone.empty() || zone.find_first_of(std::string("'\\\0", 3)) != std::string::npos)
        return {};
    return "'" + zone + "'";
}

void CBinlogDecoder::InvalidateLookups() {
    Lookups_.Forget();
    Source_.Forget();
    Bulk_.ForgetRowVariables();
}

int CBinlogDecoder::RowsToApplier(std::vector<std::string>& statements) {
    if (Rows_.ColumnCount() == 0 || !KeepsCurrentTable())
        return kBinlogConverted;
    if (!Applier_.Ready())
        return Fail("rows event of a table with triggers without its format description");
    Bulk_.Flush(statements);
    Applier_.Add(Parser_, Current_.Database, Current_.Table, RowsStatement_.Ends, ReplaySession_,
                 statements);
    return kBinlogConverted;
}

int CBinlogDecoder::RowStatements(std::vector<std::string>& statements) {
    const uint32_t c = Rows_.ColumnCount();
    if (c == 0)
        return kBinlogConverted;
    bool update = Parser_.Type() == kUpdateRowsEventV1 || Parser_.Type() == kUpdateRowsEventV2;
    const bool write = Parser_.Type() == kWriteRowsEventV1 || Parser_.Type() == kWriteRowsEventV2;
    const size_t rows = Rows_.Values().size() / c;
    if (Rows_.Values().size() != rows * c || (update && Rows_.ValuesAfter().size() != rows * c)) {
        return Fail("row images hold an inconsistent number of values");
    }
    if (rows == 0)
        return kBinlogConverted;
    if (Rows_.Present().empty()) {
        return Fail(write ? "write event without columns"
                          : "row event without columns to find the row by");
    }
    // A system-versioned table keeps its history with its rows (BinlogVersioning.h).
    const bool mariadb = Parser_.ServerVersionText().find("MariaDB") != std::string::npos;
    if (const int rc = Versioned_.Read(Current_, Rows_, mariadb, ErrorText_); rc != kBinlogParsed)
        return rc;
    // Rows_.Columns() the server keeps hidden stand in the row images after the table's own: the
    // hash of MariaDB's long unique key, which the server computes and no statement may name, and
    // the periods of a table versioned without columns of its own, which the versioned rows
    // name themselves.
    if (const uint32_t listed = Source_.ListedColumns(Current_.Database, Current_.Table, c);
        listed < c)
        DropHiddenColumns(listed);
    if (update && Rows_.PresentAfter().empty())
        return kBinlogConverted;
    // Rows waiting for rows of another kind or table go out before this event's statements.
    if (write)
        Bulk_.Flush(statements);
    else
        Bulk_.FlushUnlessAlike(BulkEvent(update), statements);
    CVersionedRowPlan plan;
    if (const int rc = Versioned_.Plan(Parser_.Type(), Current_, Rows_, rows, plan, ErrorText_);
        rc != kBinlogParsed)
        return rc;
    update = update && !plan.Deletes;
    SetRowSession(statements);
    if (Versioned_.Current().Versioned && write)
        SetReplaySession(statements, kSessionInsertHistory, "1", ReplaySession_.InsertHistory);
    const std::string table =
        QuoteIdentifier(Current_.Database) + "." + QuoteIdentifier(Current_.Table);
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    // Every assembled statement is followed by the prepare and execute statements and by the
    // neutral one, so that @sql never holds a statement that has run: a restore that leaves
    // out an assembled statement (a table it does not restore) runs the neutral one instead.
    // An UPDATE or DELETE is followed by the check that it found its row, for a client that
    // does not count them (kFragmentRowCountCheck).
    auto execute = [&](const char* checked = nullptr) {
        NewStatement(statements, kFragmentPrepare.size()) = kFragmentPrepare;
        NewStatement(statements, kFragmentExecute.size()) = kFragmentExecute;
        if (checked != nullptr)
            AppendRowCountCheck(statements, checked, table, 1);
        NewStatement(statements, neutral.size()) = neutral;
    };

    // The rows of an event differ only in their values. What lies between the values is
    // written once for the event: `head` opens the statement, and each piece in between
    // starts and ends inside a text piece of the CONCAT, so the values and the pieces are
    // simply put one after the other.
    std::string head;
    auto between = [this, quote](auto&& write) {
        std::string piece;
        CConcat sql(piece, quote, CConcat::ContinueInText{}, Current_.Slot);
        write(sql);
        return piece;
    };
    // Temporal, bit and string literals hold apostrophes, string literals double quotes too.
    auto value = [quote](std::string& out, const std::string& literal) {
        if (literal.find(quote) == std::string::npos) {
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
        // The columns are named unless the rows may go without (BinlogLookups.cpp): an
        // image holds the invisible columns too (the period columns of a system-versioned
        // table among them), which an INSERT without a list leaves out, a partial image
        // (binlog_row_image MINIMAL or NOBLOB) leaves the columns it lacks to their defaults,
        // and a generated column takes DEFAULT only.
        const CBinlogVersioning& versioning = Versioned_.Current();
        const bool plain = Lookups_.PlainInsertFits(Current_, Rows_, versioning);
        if (plain) {
            Lookups_.AppendColumns(statements, Current_, Rows_, versioning, {});
            Lookups_.AppendPlainInsert(statements, Current_, Rows_);
        } else {
            Lookups_.AppendColumns(statements, Current_, Rows_, versioning, Rows_.Present(),
                                   Rows_.Present());
        }
        NewStatement(statements, neutral.size()) = neutral;
        CConcat sql(head, quote, Current_.Slot);
        sql.Fixed(Options_.UseReplaceToInsert != 0 ? "REPLACE " : "INSERT ");
        if (Options_.UseInsertDelayed != 0)
            sql.Fixed("DELAYED ");
        if (Options_.UseInsertIgnore != 0)
            sql.Fixed("IGNORE ");
        sql.Fixed("INTO ").Name(table);
        if (plain) {
            sql.Fixed(" ")
                .Variable(std::string(kFragmentPlainInsert) + Current_.Slot)
                .Fixed("VALUE(");
        } else {
            sql.Fixed(" (`");
            for (size_t k = 0; k < Rows_.Present().size(); ++k) {
                sql.ColumnName(Rows_.Present()[k]);
                sql.Fixed(k + 1 < Rows_.Present().size() ? "`,`" : "`)");
            }
            sql.Fixed(" VALUE(").OpenValue(Rows_.Present()[0]);
        }
        const std::string separator =
            Options_.UseFieldsTerminated == 1 ? Options_.FieldsTerminated : ",";
        // Before the value of each present column but the first, and before a row's first.
        std::vector<std::string> nextValue(Rows_.Present().size(), ",");
        for (size_t k = 1; k < Rows_.Present().size() && !plain; ++k) {
            nextValue[k] = between(
                [&](CConcat& s) { s.CloseValue().Fixed(",").OpenValue(Rows_.Present()[k]); });
        }
        const std::string nextRow = between([&](CConcat& s) {
            if (!plain)
                s.CloseValue();
            s.Fixed(")").Name(separator).Fixed("(");
            if (!plain)
                s.OpenValue(Rows_.Present()[0]);
        });
        const std::string tail = between([plain](CConcat& s) {
            if (!plain)
                s.CloseValue();
            s.Fixed(");");
        });
        const size_t batch =
            Options_.MultipleRowNumber > 0 ? static_cast<size_t>(Options_.MultipleRowNumber) : 1;
        const std::vector<size_t>& written = plan.Rows;
        auto row = [&](std::string& out, size_t i) {
            for (size_t k = 0; k < Rows_.Present().size(); ++k) {
                if (k > 0)
                    out += nextValue[k];
                value(out, Rows_.Values()[written[i] * c + Rows_.Present()[k]]);
            }
        };
        size_t first = 0;
        for (; first < written.size(); first += batch) {
            const size_t last = std::min(written.size(), first + batch);
            std::string& out = NewStatement(statements, expected);
            out += head;
            for (size_t i = first; i < last; ++i) {
                if (i > first)
                    out += nextRow;
                row(out, i);
            }
            finish(out, tail);
            expected = out.size();
            execute();
        }
        return kBinlogConverted;
    }

    // Update and delete: one statement per row, finding the row by the columns of the before
    // image and setting those of the after image.
    // The period columns of a system-versioned table are the server's to set, and not the
    // row's own: where the row came from a full backup they hold when the destination got
    // it. A statement on the table finds only current rows, so the other columns find it.
    std::vector<uint32_t> assigned, where;
    if (update) {
        for (uint32_t k : Rows_.PresentAfter()) {
            if (!Versioned_.Current().IsPeriodColumn(k))
                assigned.push_back(k);
        }
        if (assigned.empty())
            return kBinlogConverted;
        KeepChangedColumns(rows, assigned);
    }
    for (uint32_t k : Rows_.Present()) {
        if (!Versioned_.Current().IsPeriodColumn(k))
            where.push_back(k);
    }
    if (where.empty())
        return Fail("row event without columns to find the row by");
    std::vector<uint32_t> named = where;
    named.insert(named.end(), assigned.begin(), assigned.end());
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    const bool strings = std::any_of(where.begin(), where.end(), [this](uint32_t k) {
        return IsStringColumn(Rows_.Columns()[k].Type);
    });
    // Rows of many: one statement over them where they may be (BinlogBulkRows.cpp), which
    // also asks whether the replaying server's table has a key (@BYTEWISE).
    const bool bulk =
        plan.Times.empty() && Bulk_.Fits(BulkEvent(update), assigned,
                                         Versioned_.Current().Versioned, RowsStatement_.Ends);
    if (!bulk)
        Bulk_.Flush(statements);
    Lookups_.AppendColumns(statements, Current_, Rows_, Versioned_.Current(), named, assigned,
                           strings || bulk);
    if (bulk)
        Bulk_.AppendRowVariables(statements);
    NewStatement(statements, neutral.size()) = neutral;
    if (bulk) {
        Bulk_.Add(BulkEvent(update), assigned, statements);
        return kBinlogConverted;
    }
    // Before each SET value: the column's name, " = " and the opening of the value; before
    // each WHERE value: the name and the text piece that the comparison opens (it depends on
    // the value).
    std::vector<std::string> setNames, whereNames;
    if (update) {
        CConcat(head, quote, Current_.Slot).Fixed("UPDATE ").Name(table).Fixed(" SET `");
        for (size_t k = 0; k < assigned.size(); ++k) {
            setNames.push_back(between([&](CConcat& s) {
                if (k > 0)
                    s.CloseValue().Fixed(", `");
                s.ColumnName(assigned[k]).Fixed("` = ").OpenValue(assigned[k]);
            }));
        }
    } else {
        CConcat(head, quote, Current_.Slot).Fixed("DELETE FROM ").Name(table).Fixed(" WHERE ");
    }
    for (size_t k = 0; k < where.size(); ++k) {
        const uint32_t column = where[k];
        whereNames.push_back(between([&](CConcat& s) {
            if (k == 0 && update)
                s.CloseValue().Fixed(" WHERE ");
            else if (k > 0)
                s.Fixed(" AND ");
            if (IsStringColumn(Rows_.Columns()[column].Type))
                s.Variable(std::string(kFragmentBytewise) + Current_.Slot);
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
            value(out, Rows_.ValuesAfter()[r * c + assigned[k]]);
        }
        for (size_t k = 0; k < whereNames.size(); ++k) {
            const std::string& literal = Rows_.Values()[r * c + where[k]];
            out += whereNames[k];
            out += literal == "NULL" ? std::string_view("` IS ") : std::string_view("` = ");
            value(out, literal);
        }
        finish(out, tail);
        expected = out.size();
        execute(update ? "UPDATE" : "DELETE");
    }
    return kBinlogConverted;
}
