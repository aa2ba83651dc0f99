// Turns one decoded binary-log event into the SQL statements that replay it.
//
// Row events give column positions, not names or signedness. Their statements look both up in
// information_schema of the replaying server (by database, table and ordinal position) into
// user variables, assemble the final INSERT, UPDATE or DELETE as a string with CONCAT, and
// prepare and execute it. Every value literal therefore stands inside a quoted string: values
// are numbers, hexadecimal, apostrophe-quoted temporal texts or NULL, never anything that holds
// a double quote or a backslash.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/BinlogDecoder.h"
#include "engine/BinlogFormat.h"
#include "engine/SqlQuoting.h"

using namespace binlog;

namespace {

constexpr char kPrepare[] = "PREPARE WEXLARRUN FROM @sql";
constexpr char kExecute[] = "EXECUTE WEXLARRUN";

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

// Assembles "SET @sql = CONCAT(piece, piece, ...)" from text pieces between the quote
// character, user variables and expressions. Text never holds a backslash (hexadecimal
// expressions stand in for texts that do), so a piece reads the same with and without
// NO_BACKSLASH_ESCAPES; the quote character inside a text is doubled.
class CConcat {
  public:
    explicit CConcat(char quote) : quote_(quote) {}

    CConcat& Text(const std::string& text) {
        if (!open_) {
            pieces_.emplace_back(1, quote_);
            open_ = true;
        }
        if (text.find(quote_) == std::string::npos) {
            pieces_.back() += text;
            return *this;
        }
        for (char ch : text) {
            if (ch == quote_)
                pieces_.back() += quote_;
            pieces_.back() += ch;
        }
        return *this;
    }

    CConcat& Variable(const std::string& name) {
        Close();
        pieces_.push_back(name);
        return *this;
    }

    // A name or other outside text: as text, or as a converted hexadecimal expression when it
    // holds a backslash or a NUL byte.
    CConcat& Name(const std::string& text) {
        if (text.find_first_of(std::string("\\\0", 2)) == std::string::npos)
            return Text(text);
        Close();
        pieces_.push_back("CONVERT(" + HexLiteral(text) + " USING utf8mb4)");
        return *this;
    }

    std::string Statement() {
        Close();
        std::string out = "SET @sql = CONCAT(";
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (i > 0)
                out += ", ";
            out += pieces_[i];
        }
        return out + ")";
    }

  private:
    void Close() {
        if (open_)
            pieces_.back() += quote_;
        open_ = false;
    }

    char quote_;
    std::vector<std::string> pieces_;
    bool open_ = false;
};

std::string NeutralStatement(char quote) {
    return CConcat(quote).Text("SHOW VARIABLES;").Statement();
}

std::string ColumnsWhere(const std::string& database, const std::string& table, uint32_t n) {
    return " FROM `information_schema`.`columns` WHERE `table_schema` = " + NameLiteral(database) +
           " AND `table_name` = " + NameLiteral(table) +
           " AND `ordinal_position` = " + std::to_string(n) + ")";
}

}  // namespace

int CBinlogDecoder::EventToSql(std::vector<std::string>& statements, std::vector<uint32_t>& lengths,
                               MYSQL* connection, const unsigned char* event, uint32_t length) {
    statements.clear();
    lengths.clear();
    ErrorText.clear();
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
                if (!Database.empty())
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
                rc = RowsToSql(statements, lengths);
                break;
            case kStartEventV3:
                rc = kBinlogNothingToReplay;
                break;
            default:
                break;
        }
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
    if (Flags2Changed != 0) {
        statements.push_back("SET @@session.foreign_key_checks=" + ForeignKeyChecks);
        statements.push_back("SET @@session.sql_auto_is_null=" + SqlAutoIsNull);
        statements.push_back("SET @@session.unique_checks=" + UniqueChecks);
        statements.push_back("SET @@session.autocommit=" + Autocommit);
    }
    if (SqlModeChanged != 0)
        statements.push_back("SET @@session.sql_mode=" + SqlMode);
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
    if (TimeZoneChanged != 0) {
        if (TimeZone.find_first_of(std::string("'\\\0", 3)) != std::string::npos) {
            return Fail("time zone name cannot be written as SQL");
        }
        statements.push_back("SET @@session.time_zone='" + TimeZone + "'");
    }
    if (LcTimeNamesChanged != 0)
        statements.push_back("SET @@session.lc_time_names=" + LcTimeNames);
    if (CharsetDatabaseChanged != 0) {
        statements.push_back("SET @@session.collation_database=" +
                             (CharsetDatabase.empty() ? std::string("DEFAULT") : CharsetDatabase));
    }
    if (!Query.empty())
        statements.push_back(Query);
    return kBinlogConverted;
}

char CBinlogDecoder::ConcatQuote() const {
    // With ANSI_QUOTES a double-quoted text is an identifier. The replaying session has the
    // sql_mode of the last query event replayed before, which is the one kept here.
    constexpr uint64_t kModeAnsiQuotes = 0x4;
    const uint64_t mode = SqlMode.empty() ? 0 : std::strtoull(SqlMode.c_str(), nullptr, 10);
    return (mode & kModeAnsiQuotes) != 0 ? '\'' : '"';
}

void CBinlogDecoder::AppendTypeLookups(std::vector<std::string>& statements) const {
    for (const std::string& n : UnsignedLookups) {
        statements.push_back("SET @UN" + n +
                             " = (SELECT IF((`column_type` LIKE '%unsigned%'),1,0)" +
                             ColumnsWhere(Database, Table, static_cast<uint32_t>(std::stoul(n))));
    }
    for (const std::string& n : BinaryLookups) {
        statements.push_back("SET @BN" + n + " = (SELECT IF((`data_type` = 'binary'),1,0)" +
                             ColumnsWhere(Database, Table, static_cast<uint32_t>(std::stoul(n))));
    }
}

void CBinlogDecoder::AppendColumnLookups(std::vector<std::string>& statements,
                                         std::vector<uint32_t>& lengths,
                                         const std::string& assembled,
                                         const std::vector<uint32_t>& columns) {
    // Each lookup assigns from a subquery, so a lookup that finds nothing leaves NULL instead
    // of a value from another table: the assembled statement is then NULL and fails to
    // prepare rather than touch the wrong columns.
    AppendTypeLookups(statements);
    const std::string neutral = NeutralStatement(ConcatQuote());
    statements.push_back(neutral);
    for (uint32_t c : columns) {
        const std::string i = std::to_string(c + 1);
        statements.push_back("SET @C" + i + " = (SELECT REPLACE(`column_name`,'`','``')" +
                             ColumnsWhere(Database, Table, c + 1));
    }
    statements.push_back(neutral);
    statements.push_back(assembled);
    statements.push_back(kPrepare);
    statements.push_back(kExecute);
    statements.push_back(neutral);
    lengths.clear();
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
}

int CBinlogDecoder::RowsToSql(std::vector<std::string>& statements,
                              std::vector<uint32_t>& lengths) {
    const uint32_t c = ColumnCount;
    if (c == 0)
        return kBinlogConverted;
    const bool update = EventType == kUpdateRowsEventV1 || EventType == kUpdateRowsEventV2;
    const bool write = EventType == kWriteRowsEventV1 || EventType == kWriteRowsEventV2;
    const size_t rows = Values.size() / c;
    if (Values.size() != rows * c || (update && ValuesAfter.size() != rows * c)) {
        return Fail("row images hold an inconsistent number of values");
    }
    if (rows == 0)
        return kBinlogConverted;
    const std::string table = QuoteIdentifier(Database) + "." + QuoteIdentifier(Table);
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);

    if (write) {
        // With a partial image (binlog_row_image MINIMAL or NOBLOB) the missing columns must
        // take their defaults, so the columns are named.
        const bool partial = PresentColumns.size() != c;
        if (PresentColumns.empty())
            return Fail("write event without columns");
        AppendTypeLookups(statements);
        CConcat head(quote);
        head.Text(DecoderOptions.UseReplaceToInsert != 0 ? "REPLACE " : "INSERT ");
        if (DecoderOptions.UseInsertDelayed != 0)
            head.Text("DELAYED ");
        if (DecoderOptions.UseInsertIgnore != 0)
            head.Text("IGNORE ");
        head.Text("INTO ").Name(table);
        if (partial) {
            for (uint32_t col : PresentColumns) {
                statements.push_back("SET @C" + std::to_string(col + 1) +
                                     " = (SELECT REPLACE(`column_name`,'`','``')" +
                                     ColumnsWhere(Database, Table, col + 1));
            }
            head.Text(" (`");
            for (size_t k = 0; k < PresentColumns.size(); ++k) {
                head.Variable("@C" + std::to_string(PresentColumns[k] + 1));
                head.Text(k + 1 < PresentColumns.size() ? "`,`" : "`)");
            }
        }
        head.Text(" VALUE");
        const std::string separator =
            DecoderOptions.UseFieldsTerminated == 1 ? DecoderOptions.FieldsTerminated : ",";
        const size_t batch = DecoderOptions.MultipleRowNumber > 0
                                 ? static_cast<size_t>(DecoderOptions.MultipleRowNumber)
                                 : 1;
        for (size_t first = 0; first < rows; first += batch) {
            const size_t last = std::min(rows, first + batch);
            CConcat sql = head;
            for (size_t r = first; r < last; ++r) {
                if (r > first)
                    sql.Name(separator);
                sql.Text("(");
                for (size_t k = 0; k < PresentColumns.size(); ++k) {
                    if (k > 0)
                        sql.Text(",");
                    sql.Text(Values[r * c + PresentColumns[k]]);
                }
                sql.Text(")");
            }
            sql.Text(";");
            statements.push_back(neutral);
            statements.push_back(sql.Statement());
            statements.push_back(kPrepare);
            statements.push_back(kExecute);
            statements.push_back(neutral);
        }
        return kBinlogConverted;
    }

    // Update and delete: one statement per row, finding the row by the columns of the before
    // image and setting those of the after image.
    if (PresentColumns.empty())
        return Fail("row event without columns to find the row by");
    std::vector<uint32_t> named = PresentColumns;
    if (update) {
        named.insert(named.end(), PresentColumnsAfter.begin(), PresentColumnsAfter.end());
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
    }
    for (size_t r = 0; r < rows; ++r) {
        CConcat sql(quote);
        if (update) {
            if (PresentColumnsAfter.empty())
                continue;
            sql.Text("UPDATE ").Name(table).Text(" SET `");
            for (size_t k = 0; k < PresentColumnsAfter.size(); ++k) {
                const uint32_t col = PresentColumnsAfter[k];
                sql.Variable("@C" + std::to_string(col + 1));
                sql.Text("` = " + ValuesAfter[r * c + col]);
                if (k + 1 < PresentColumnsAfter.size())
                    sql.Text(", `");
            }
            sql.Text(" WHERE `");
        } else {
            sql.Text("DELETE FROM ").Name(table).Text(" WHERE `");
        }
        for (size_t k = 0; k < PresentColumns.size(); ++k) {
            const uint32_t col = PresentColumns[k];
            const std::string& value = Values[r * c + col];
            sql.Variable("@C" + std::to_string(col + 1));
            sql.Text(std::string("`") + (value == "NULL" ? " IS " : " = ") + value);
            if (k + 1 < PresentColumns.size())
                sql.Text(" AND `");
        }
        sql.Text(" LIMIT 1;");
        std::vector<std::string> rowStatements;
        AppendColumnLookups(rowStatements, lengths, sql.Statement(), named);
        statements.insert(statements.end(), std::make_move_iterator(rowStatements.begin()),
                          std::make_move_iterator(rowStatements.end()));
    }
    return kBinlogConverted;
}
