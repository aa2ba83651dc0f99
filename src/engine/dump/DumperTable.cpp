// One base table as SQL text: drop and create statements, then its rows as INSERT (or
// REPLACE) statements of a chosen number of rows each, read unbuffered.
#include <mysql.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/dump/DefinitionText.h"
#include "engine/dump/DumperRowFormat.h"
#include "engine/dump/MySQLDumper.h"
#include "engine/session/GeneratedColumns.h"
#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

namespace {

// The reserved words of MySQL and MariaDB (sorted, upper case): as bare names they would not
// parse. Words reserved only by some versions or modes are here too; quoting them costs nothing.
// clang-format off
constexpr std::string_view kReservedWords[] = {
    "ACCESSIBLE", "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ASENSITIVE", "BEFORE",
    "BETWEEN", "BIGINT", "BINARY", "BLOB", "BODY", "BOTH", "BY", "CALL", "CASCADE", "CASE",
    "CHANGE", "CHAR", "CHARACTER", "CHECK", "COLLATE", "COLUMN", "CONDITION", "CONSTRAINT",
    "CONTINUE", "CONVERT", "CREATE", "CROSS", "CUBE", "CUME_DIST", "CURRENT_DATE", "CURRENT_ROLE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATABASES",
    "DAY_HOUR", "DAY_MICROSECOND", "DAY_MINUTE", "DAY_SECOND", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DELAYED", "DELETE", "DELETE_DOMAIN_ID", "DENSE_RANK", "DESC", "DESCRIBE",
    "DETERMINISTIC", "DISTINCT", "DISTINCTROW", "DIV", "DOUBLE", "DO_DOMAIN_IDS", "DROP", "DUAL",
    "EACH", "ELSE", "ELSEIF", "ELSIF", "EMPTY", "ENCLOSED", "ESCAPED", "EXCEPT", "EXISTS", "EXIT",
    "EXPLAIN", "FALSE", "FETCH", "FIRST_VALUE", "FLOAT", "FLOAT4", "FLOAT8", "FOR", "FORCE",
    "FOREIGN", "FROM", "FULLTEXT", "FUNCTION", "GENERAL", "GENERATED", "GET", "GOTO", "GRANT",
    "GROUP", "GROUPING", "GROUPS", "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND", "HOUR_MINUTE",
    "HOUR_SECOND", "IF", "IGNORE", "IGNORE_DOMAIN_IDS", "IGNORE_SERVER_IDS", "IN", "INDEX",
    "INFILE", "INNER", "INOUT", "INSENSITIVE", "INSERT", "INT", "INT1", "INT2", "INT3", "INT4",
    "INT8", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IO_AFTER_GTIDS", "IO_BEFORE_GTIDS", "IS",
    "ITERATE", "JOIN", "JSON_TABLE", "KEY", "KEYS", "KILL", "LAG", "LAST_VALUE", "LATERAL", "LEAD",
    "LEADING", "LEAVE", "LEFT", "LIKE", "LIMIT", "LINEAR", "LINES", "LOAD", "LOCALTIME",
    "LOCALTIMESTAMP", "LOCK", "LONG", "LONGBLOB", "LONGTEXT", "LOOP", "LOW_PRIORITY",
    "MASTER_BIND", "MASTER_HEARTBEAT_PERIOD", "MASTER_SSL_VERIFY_SERVER_CERT", "MATCH", "MAXVALUE",
    "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT", "MIDDLEINT", "MINUTE_MICROSECOND", "MINUTE_SECOND",
    "MOD", "MODIFIES", "NATURAL", "NOT", "NO_WRITE_TO_BINLOG", "NTH_VALUE", "NTILE", "NULL",
    "NUMERIC", "OF", "OFFSET", "ON", "OPTIMIZE", "OPTIMIZER_COSTS", "OPTION", "OPTIONALLY", "OR",
    "ORDER", "OUT", "OUTER", "OUTFILE", "OVER", "PACKAGE", "PAGE_CHECKSUM", "PARSE_VCOL_EXPR",
    "PARTITION", "PERCENT_RANK", "POSITION", "PRECISION", "PRIMARY", "PROCEDURE", "PURGE", "RAISE",
    "RANGE", "RANK", "READ", "READS", "READ_WRITE", "REAL", "RECURSIVE", "REFERENCES",
    "REF_SYSTEM_ID", "REGEXP", "RELEASE", "RENAME", "REPEAT", "REPLACE", "REQUIRE", "RESIGNAL",
    "RESTRICT", "RETURN", "RETURNING", "REVOKE", "RIGHT", "RLIKE", "ROW", "ROWNUM", "ROWS",
    "ROWTYPE", "ROW_NUMBER", "SCHEMA", "SCHEMAS", "SECOND_MICROSECOND", "SELECT", "SENSITIVE",
    "SEPARATOR", "SET", "SHOW", "SIGNAL", "SLOW", "SMALLINT", "SPATIAL", "SPECIFIC", "SQL",
    "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT", "SQL_CALC_FOUND_ROWS",
    "SQL_SMALL_RESULT", "SSL", "STARTING", "STATS_AUTO_RECALC", "STATS_PERSISTENT",
    "STATS_SAMPLE_PAGES", "STORED", "STRAIGHT_JOIN", "SYSTEM", "TABLE", "TERMINATED", "THEN",
    "TINYBLOB", "TINYINT", "TINYTEXT", "TO", "TRAILING", "TRIGGER", "TRUE", "UNDO", "UNION",
    "UNIQUE", "UNLOCK", "UNSIGNED", "UPDATE", "USAGE", "USE", "USING", "UTC_DATE", "UTC_TIME",
    "UTC_TIMESTAMP", "VALUES", "VARBINARY", "VARCHAR", "VARCHARACTER", "VARYING", "VIRTUAL",
    "WHEN", "WHERE", "WHILE", "WINDOW", "WITH", "WRITE", "XOR", "YEAR_MONTH", "ZEROFILL",
};
// clang-format on

bool IsReservedWord(std::string_view name) {
    if (name.size() > 40)
        return false;
    const std::string upper = AsciiToUpper(name);
    return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords),
                              std::string_view(upper));
}

bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
        if (!plain)
            return false;
    }
    return !IsReservedWord(name);
}

bool IsAscii(std::string_view text) {
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    }
    return true;
}

// What lets the INSERTs of a system-versioned table give its rows their periods, and what sets
// the restoring session back after them.
constexpr std::string_view kSaveInsertHistory =
    "SET @OLD_TEMP_INSERT_HISTORY=@@SESSION.SYSTEM_VERSIONING_INSERT_HISTORY";
constexpr std::string_view kInsertHistoryOn = "SET @@SESSION.SYSTEM_VERSIONING_INSERT_HISTORY=1";
constexpr std::string_view kRestoreInsertHistory =
    "SET @@SESSION.SYSTEM_VERSIONING_INSERT_HISTORY=@OLD_TEMP_INSERT_HISTORY";

// One name for the two spellings of MySQL's three-byte UTF-8.
std::string_view CharsetFamily(std::string_view charset) {
    return AsciiEqualsNoCase(charset, "utf8mb3") ? std::string_view("utf8") : charset;
}

bool SameCharset(std::string_view a, std::string_view b) {
    return AsciiEqualsNoCase(CharsetFamily(a), CharsetFamily(b));
}

// What SHOW FULL FIELDS tells of one column.
struct ColumnInfo {
    std::string name;       // as stored (read in binary)
    std::string queryName;  // as the connection spells it, for the row query
    std::string charset;    // "" for columns without one (numbers, dates, binary strings)
    bool visible = true;    // SELECT * returns it (not an invisible column)
    bool shortFloat = false;
    bool generated = false;      // computed by the server: written as DEFAULT
    bool callsSequence = false;  // its default reads a sequence
};

// Whether a column default reads a sequence (NEXTVAL, LASTVAL, SETVAL; the server shows
// NEXT VALUE FOR as nextval): an INSERT into the table then opens the sequence too, even with
// every value given.
bool CallsSequence(std::string_view defaultValue) {
    const std::string lower = AsciiToLower(defaultValue);
    for (std::string_view call : {"nextval(", "lastval(", "setval("}) {
        if (lower.find(call) != std::string::npos)
            return true;
    }
    return false;
}

// A FLOAT column whose values the server writes with six significant digits, which do not read
// back as the same float. FLOAT(M,D) values are stored rounded to D decimals and their text
// reads back exactly; FLOAT(p) with p over 24 is a DOUBLE.
bool IsShortFloat(std::string_view type) {
    return AsciiStartsWithNoCase(type, "float") && (type.size() == 5 || type[5] == ' ');
}

bool IsUnicodeFamily(std::string_view charset) {
    return SameCharset(charset, "utf8") || SameCharset(charset, "utf8mb4");
}

// The FLOAT columns of a table read a second time, widened to DOUBLE, after the table's own
// columns: 17 significant digits, which read back as the same float, where the server's text
// of a FLOAT has six. Each row is handed on with the widened values in the FLOATs' places.
class CWidenedFloats {
  public:
    // `selected`: the columns the row query reads, in its order.
    explicit CWidenedFloats(const std::vector<const ColumnInfo*>& selected) {
        for (size_t i = 0; i < selected.size(); ++i) {
            if (selected[i]->shortFloat) {
                positions_.push_back(i);
                names_.push_back(selected[i]->queryName);
            }
        }
    }

    // What the row query selects after the table's own columns.
    std::string SelectList() const {
        std::string list;
        for (const std::string& n : names_)
            list += "," + QuoteIdentifier(n) + "*1e0";
        return list;
    }
    // The number of the table's own columns in a result of `all` columns; 0 when the result
    // is not the table's columns followed by one DOUBLE for each of its FLOATs (the table was
    // changed since its columns were listed).
    unsigned int OwnColumns(const MYSQL_FIELD* fields, unsigned int all) const {
        if (fields == nullptr || all <= positions_.size())
            return 0;
        const auto count = static_cast<unsigned int>(all - positions_.size());
        for (size_t j = 0; j < positions_.size(); ++j) {
            if (positions_[j] >= count || fields[positions_[j]].type != MYSQL_TYPE_FLOAT ||
                fields[count + j].type != MYSQL_TYPE_DOUBLE) {
                return 0;
            }
        }
        return count;
    }
    // `row` of the result with its first `count` columns, the widened values in place; the
    // pointers live until the next call.
    void Substitute(MYSQL_ROW& row, const unsigned long*& lengths, unsigned int count) {
        if (positions_.empty())
            return;
        values_.assign(row, row + count);
        lengths_.assign(lengths, lengths + count);
        for (size_t j = 0; j < positions_.size(); ++j) {
            values_[positions_[j]] = row[count + j];
            lengths_[positions_[j]] = lengths[count + j];
        }
        row = values_.data();
        lengths = lengths_.data();
    }

  private:
    std::vector<size_t> positions_;  // among the columns the row query reads
    std::vector<std::string> names_;
    std::vector<char*> values_;
    std::vector<unsigned long> lengths_;
};

// The character set of a collation name ("latin1_swedish_ci" -> "latin1"); "" for NULL and
// for "binary".
std::string CharsetOfCollation(std::string_view collation) {
    if (collation.empty() || AsciiEqualsNoCase(collation, "binary"))
        return "";
    const size_t cut = collation.find('_');
    return std::string(collation.substr(0, cut));
}

// The engines that take INSERT DELAYED; every other one refuses it.
bool EngineTakesDelayed(std::string_view engine) {
    for (std::string_view e : {"MyISAM", "MEMORY", "HEAP", "ARCHIVE", "BLACKHOLE"}) {
        if (AsciiEqualsNoCase(e, engine))
            return true;
    }
    return false;
}

struct ResultDeleter {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

}  // namespace

std::string CMySQLDumper::OutputName(std::string_view name) const {
    if (QuoteNames != 0 || !IsPlainIdentifier(name))
        return QuoteIdentifier(name);
    return std::string(name);
}

int CMySQLDumper::EmitJoined(std::string_view head, std::string_view body) {
    if (Sink == nullptr)
        return 1;
    std::string line;
    line.reserve(head.size() + body.size() + 1 + LineEnd.size());
    line += head;
    line += body;
    if (AppendDelimiter != 0)
        line += ';';
    line += LineEnd;
    return Sink->OnSqlText(std::move(line));
}

void CMySQLDumper::RestoreResultCharsetQuietly() {
    if (ServerVersion >= 40100)
        ExecuteSql("SET SESSION character_set_results = " + Literal(ConnectionCharset));
}

int CMySQLDumper::DumpTable(const CBackupObjectsBlock& options, std::string_view table,
                            int32_t backupRecords, int32_t backupStruct, std::string_view database,
                            std::string_view newDatabase) {
    const CDumpAdvancedSettings& o = options.AdvancedSettings;
    const bool keepGoing = ContinueEvenIfError != 0;
    const std::string name = OutputName(table);
    const std::string queryName = QuoteIdentifier(table);
    // A failed step: its event, then 1, or on under ContinueEvenIfError.
    auto failed = [&](int32_t event) {
        ReportFailure(event);
        RestoreResultCharsetQuietly();
        return keepGoing ? 0 : 1;
    };

    // Not inside the snapshot transaction: a log flush commits it, and every later table
    // would be read as it is now. The logs were flushed when the snapshot started.
    if (o.FlushLog != 0 && SnapshotStarted == 0 && FlushLogs() != 0 && !keepGoing)
        return 1;

    // Whether the table may be system-versioned: the definition of one read here says so (the
    // server writes the clause in capitals), which spares the lookup for every other table.
    bool mayBeVersioned = true;

    // --- Structure ------------------------------------------------------------------------
    if (backupStruct != 0) {
        const bool quote = o.KeywordsColumnNames != 0 || QuoteNames != 0;
        if (ExecuteSql(quote ? "SET SQL_QUOTE_SHOW_CREATE=1" : "SET SQL_QUOTE_SHOW_CREATE=0") !=
                0 &&
            failed(kEventFailSqlQuoteShowCreate) != 0) {
            return 1;
        }
        SetResultCharsetBinary();
        std::string create;
        bool haveCreate = false;
        if (ExecuteSql("SHOW CREATE TABLE " + queryName) == 0) {
            CServerResult result(Connection);
            if (result.Next()) {
                if (const auto v = result.Value(1); v && !v->empty()) {
                    create.assign(*v);
                    haveCreate = true;
                }
            }
        }
        if (!haveCreate) {
            // Never a drop statement without the create statement that rebuilds the table.
            if (failed(kEventFailShowCreateTable) != 0)
                return 1;
        } else {
            mayBeVersioned = create.find("SYSTEM VERSIONING") != std::string::npos ||
                             create.find("SYSTEM_TIME") != std::string::npos;
            create = WithLineEndsInCode(create, LineEnd);
            // A copy under another name: what the table refers to in its own database (the
            // sequence a default calls) is the copy's.
            if (!newDatabase.empty() && !database.empty())
                create = WithDatabaseRenamed(create, database, newDatabase);
            if (ReplaceFirst(create, "CREATE TABLE ", "CREATE TABLE IF NOT EXISTS ", create) != 0)
                ReplaceFirst(create, "CREATE TEMPORARY TABLE ",
                             "CREATE TEMPORARY TABLE IF NOT EXISTS ", create);
            if ((o.AddDropTables != 0 && EmitStatement("DROP TABLE IF EXISTS " + name) == 0) ||
                EmitStatement("SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT", 40101) ==
                    0 ||
                EmitStatement("SET CHARACTER_SET_CLIENT=utf8", 40101) == 0 ||
                EmitStatement(create) == 0 ||
                EmitStatement("SET CHARACTER_SET_CLIENT = @OLD_TEMP_CHARACTER_SET_CLIENT", 40101) ==
                    0) {
                RestoreResultCharsetQuietly();
                return kEngineStopped;
            }
        }
        if (SetResultCharset(ConnectionCharset) != 0 && !keepGoing)
            return 1;
    }
    if (backupRecords == 0)
        return kEngineDone;

    // --- Rows -----------------------------------------------------------------------------
    std::string head = o.UseReplaceToInsert != 0 ? "REPLACE " : "INSERT ";
    if (o.UseInsertDelayed != 0) {
        // Only the engines that take it: the others refuse the whole statement.
        std::string engine;
        if (ServerVersion >= 50000) {
            QuerySingleValue(
                "SELECT ENGINE FROM information_schema.TABLES WHERE "
                "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" +
                    Literal(table),
                engine);
        }
        if (ServerVersion < 50000 || EngineTakesDelayed(engine))
            head += "DELAYED ";
    }
    if (o.UseInsertIgnore != 0)
        head += "IGNORE ";
    head += "INTO " + name + " ";

    // The key order, read in the connection's character set like the query that uses it.
    std::string orderBy;
    if (o.SortByPrimaryKey != 0) {
        if (ExecuteSql("SHOW KEYS FROM " + queryName) != 0) {
            if (failed(kEventFailShowKeysFrom) != 0)
                return 1;
        } else {
            CServerResult keys(Connection);
            std::string chosen;
            std::vector<std::string> columns;
            while (keys.Next()) {
                const std::string key = keys.Text(2);
                const auto column = keys.Value(4);
                if (chosen.empty()) {
                    // The primary key, else the first unique key.
                    if (key != "PRIMARY" && keys.Text(1) != "0")
                        continue;
                    chosen = key;
                } else if (key != chosen) {
                    if (key == "PRIMARY" && chosen != "PRIMARY") {
                        chosen = key;
                        columns.clear();
                    } else {
                        continue;
                    }
                }
                if (column)
                    columns.emplace_back(*column);
            }
            for (const std::string& c : columns)
                orderBy += (orderBy.empty() ? " ORDER BY " : ",") + QuoteIdentifier(c);
        }
    }

    // The columns' names and character sets as stored (binary results).
    SetResultCharsetBinary();
    std::vector<ColumnInfo> columns;
    const bool full = ServerVersion >= 40100;
    if (ExecuteSql((full ? "SHOW FULL FIELDS FROM " : "SHOW FIELDS FROM ") + queryName) != 0) {
        // A table whose columns cannot be listed cannot be read either.
        return failed(kEventFailShowFieldsFrom);
    }
    {
        CServerResult fields(Connection);
        while (fields.Next()) {
            ColumnInfo c;
            c.name = fields.Text(0);
            c.queryName = c.name;
            if (full) {
                c.charset = CharsetOfCollation(fields.Text(2));
                // JSON columns of MySQL name no collation but hold utf8mb4 text.
                if (c.charset.empty() && AsciiStartsWithNoCase(fields.Text(1), "json"))
                    c.charset = "utf8mb4";
                c.visible = AsciiToUpper(fields.Text(6)).find("INVISIBLE") == std::string::npos;
                c.shortFloat = IsShortFloat(fields.Text(1));
                c.generated = IsGeneratedColumnExtra(fields.Text(6));
                c.callsSequence = CallsSequence(fields.Text(5));
            }
            columns.push_back(std::move(c));
        }
    }
    // A system-versioned table's rows go with their periods, under the setting that lets an
    // INSERT give them (DumperSystemPeriod.cpp). Periods of their own are listed with the
    // other columns (as generated ones); the hidden ones are named after all others.
    std::string periodStart, periodEnd;
    bool hiddenPeriod = false;
    if (mayBeVersioned && ReadSystemPeriod(table, periodStart, periodEnd, hiddenPeriod) != 0)
        return failed(kEventFailShowFieldsFrom);
    const bool withPeriods = !periodStart.empty();
    std::vector<ColumnInfo> hiddenPeriods;
    if (hiddenPeriod) {
        for (const std::string& period : {periodStart, periodEnd}) {
            ColumnInfo c;
            c.name = c.queryName = period;
            c.visible = false;
            hiddenPeriods.push_back(std::move(c));
        }
    }
    for (ColumnInfo& c : columns) {
        if (withPeriods && (c.name == periodStart || c.name == periodEnd))
            c.generated = false;
    }
    // The columns the row query reads, in its order: those of SELECT *, then the invisible
    // ones, which SELECT * leaves out and which it names after the "*". Their values can only
    // be written with a column list.
    std::vector<const ColumnInfo*> selected;
    for (const ColumnInfo& c : columns) {
        if (c.visible)
            selected.push_back(&c);
    }
    const size_t visibleCount = selected.size();
    for (const ColumnInfo& c : columns) {
        if (!c.visible)
            selected.push_back(&c);
    }
    for (const ColumnInfo& c : hiddenPeriods)
        selected.push_back(&c);
    const bool listed = o.UseCompleteInsert != 0 || selected.size() > visibleCount || withPeriods;
    // The LOCK TABLES of the table alone would refuse its INSERTs, which open the sequence.
    const bool lockable = std::none_of(columns.begin(), columns.end(),
                                       [](const ColumnInfo& c) { return c.callsSequence; });

    // The character set the rows are read in and labelled with, so that the bytes after the
    // switch are the ones it names.
    const bool labelled = o.AddSetNamesCharacter != 0;
    std::string rowCharset;
    if (ServerVersion >= 40100) {
        const std::string fallback = ServerVersion >= 50503 ? "utf8mb4" : "utf8";
        std::string tableCharset;
        if (labelled || UseServerDefaultCharset != 0)
            GetTableCharset(table, tableCharset);
        rowCharset = !tableCharset.empty() ? tableCharset : ConnectionCharset;
        if (!IsByteSafeCharset(rowCharset))
            rowCharset = fallback;
        if (labelled) {
            // A table whose columns hold other character sets than the one named, or whose
            // name or column names the named set cannot spell, is read in Unicode: the names
            // are written as the connection has them.
            const bool unicode =
                SameCharset(rowCharset, "utf8") || SameCharset(rowCharset, "utf8mb4");
            if (!unicode && !IsAscii(table))
                rowCharset = fallback;
            for (const ColumnInfo& c : columns) {
                const bool otherCharset = !c.charset.empty() && !SameCharset(c.charset, rowCharset);
                const bool unspelled = listed && !IsAscii(c.name) &&
                                       !SameCharset(rowCharset, "utf8") &&
                                       !SameCharset(rowCharset, "utf8mb4");
                if (otherCharset || unspelled) {
                    rowCharset = fallback;
                    break;
                }
            }
        }
    }

    // The list names the columns whose values are written, in the row query's order.
    if (listed && !selected.empty()) {
        std::string separator = ",";
        if (o.UseFieldsTerminated != 0)
            DecodeSeparatorEscapes(separator, o.FieldsTerminated);
        const bool quote = o.KeywordsColumnNames != 0 || QuoteNames != 0;
        head += '(';
        for (size_t i = 0; i < selected.size(); ++i) {
            if (i != 0)
                head += separator;
            head += quote ? QuoteIdentifier(selected[i]->name) : OutputName(selected[i]->name);
        }
        head += ") ";
    }
    head += "VALUES ";

    // The row query names the invisible and the FLOAT columns in the connection's character
    // set: where the names as stored (UTF-8) are not spelled so, they are read again in it.
    const bool named = std::any_of(columns.begin(), columns.end(), [](const ColumnInfo& c) {
        return (!c.visible || c.shortFloat) && !IsAscii(c.name);
    });
    if (named && !IsUnicodeFamily(ConnectionCharset)) {
        RestoreResultCharsetQuietly();
        if (ExecuteSql("SHOW FIELDS FROM " + queryName) != 0)
            return failed(kEventFailShowFieldsFrom);
        std::vector<std::string> names;
        {
            CServerResult fields(Connection);
            while (fields.Next())
                names.push_back(fields.Text(0));
        }
        if (names.size() != columns.size())
            return failed(kEventFailShowFieldsFrom);
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i].queryName = std::move(names[i]);
    }
    CWidenedFloats floats(selected);
    std::string invisibleList;
    for (size_t i = visibleCount; i < selected.size(); ++i)
        invisibleList += "," + QuoteIdentifier(selected[i]->queryName);

    if (!rowCharset.empty() && SetResultCharset(rowCharset) != 0) {
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }

    std::string select = "SELECT /*!40001 SQL_NO_CACHE */ *" + invisibleList + floats.SelectList() +
                         " FROM " + queryName;
    if (o.UseSelectFromWhere != 0 && !o.Where.empty())
        select += " WHERE " + o.Where;
    select += orderBy;
    if (ExecuteSql(select) != 0)
        return failed(kEventFailSelectTable);
    ResultPtr rows(mysql_use_result(Connection));
    if (!rows) {
        if (mysql_errno(Connection) != 0)
            return failed(kEventFailSelectTable);
        RestoreResultCharsetQuietly();
        return kEngineDone;
    }
    auto stop = [&] {
        rows.reset();
        RestoreResultCharsetQuietly();
        return kEngineStopped;
    };

    if ((o.SurroundInsertWithAlterTbale != 0 &&
         EmitStatement("ALTER TABLE " + name + " DISABLE KEYS", 40000) == 0) ||
        (o.AddLockTables != 0 && lockable &&
         EmitStatement("LOCK TABLES " + name + " WRITE") == 0) ||
        (o.AddSetAutoCommit != 0 && EmitStatement("SET AUTOCOMMIT=0") == 0) ||
        (o.AddDeleteAll != 0 && EmitStatement("DELETE FROM " + name) == 0) ||
        (withPeriods &&
         (EmitStatement(kSaveInsertHistory) == 0 || EmitStatement(kInsertHistoryOn) == 0)) ||
        (labelled && !rowCharset.empty() && EmitCharsetSwitch(rowCharset) != kEngineDone)) {
        return stop();
    }

    const MYSQL_FIELD* fields = mysql_fetch_fields(rows.get());
    const unsigned int count = floats.OwnColumns(fields, mysql_num_fields(rows.get()));
    // A list names exactly the columns read: a table changed since they were listed fails.
    if (count == 0 || (listed && count != selected.size())) {
        ReportFailure(kEventFailField);
        rows.reset();
        RestoreResultCharsetQuietly();
        return keepGoing ? kEngineDone : 1;
    }

    std::string separator = ",";
    if (o.UseFieldsTerminated != 0)
        DecodeSeparatorEscapes(separator, o.FieldsTerminated);
    // Only the two quote characters that the escaping protects may enclose a value; any other
    // enclosure would let a value's own text run as SQL on restore.
    char enclosure = '"';
    if (o.UseFieldsEnclosed != 0) {
        std::string decoded;
        DecodeSeparatorEscapes(decoded, o.FieldsEnclosed);
        if (decoded == "'")
            enclosure = '\'';
    }
    std::vector<bool> ownCharset(count, false);
    for (unsigned int i = 0; i < count && i < selected.size(); ++i)
        ownCharset[i] =
            selected[i]->charset.empty() || SameCharset(selected[i]->charset, rowCharset);
    CRowFormat format;
    format.Setup(fields, count, separator, enclosure, o.DumpBinaryColumns != 0, ownCharset,
                 rowCharset.empty() ? std::string() : "_" + rowCharset + " ");
    // A generated column takes no value but DEFAULT (MySQL refuses any other whatever the
    // sql_mode), as in the statements a fragment replays.
    for (size_t i = 0; i < selected.size() && i < count; ++i) {
        if (selected[i]->generated)
            format.WriteDefault(static_cast<unsigned int>(i));
    }

    const int64_t perStatement =
        o.UseMultipleRowInsert != 0 && o.MultipleRowNumber > 1 ? o.MultipleRowNumber : 1;
    CTextBuffer body;
    int64_t inBody = 0;
    while (MYSQL_ROW row = mysql_fetch_row(rows.get())) {
        if (inBody != 0)
            body.Append(',');
        const unsigned long* lengths = mysql_fetch_lengths(rows.get());
        floats.Substitute(row, lengths, count);
        format.AppendRow(body, row, lengths);
        if (++inBody == perStatement) {
            if (EmitJoined(head, body.View()) == 0)
                return stop();
            body.Clear();
            inBody = 0;
        }
    }
    // The end of the rows and a broken connection both end the loop: only the error tells a
    // whole table from a truncated one, which is never written as done.
    if (mysql_errno(Connection) != 0) {
        ReportFailure(kEventFailSelectTable);
        rows.reset();
        RestoreResultCharsetQuietly();
        return 1;
    }
    if (inBody != 0 && EmitJoined(head, body.View()) == 0)
        return stop();
    rows.reset();
    if (!rowCharset.empty() && SetResultCharset(ConnectionCharset) != 0 && !keepGoing)
        return 1;

    if ((withPeriods && EmitStatement(kRestoreInsertHistory) == 0) ||
        (o.AddLockTables != 0 && lockable && EmitStatement("UNLOCK TABLES") == 0) ||
        (o.SurroundInsertWithAlterTbale != 0 &&
         EmitStatement("ALTER TABLE " + name + " ENABLE KEYS", 40000) == 0) ||
        (o.AddSetAutoCommit != 0 && EmitStatement("COMMIT") == 0)) {
        return kEngineStopped;
    }
    return kEngineDone;
}
