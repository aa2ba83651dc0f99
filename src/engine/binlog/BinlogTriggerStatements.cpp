// The rows of a statement on tables with triggers (MariaDB marks their table maps).
//
// The replaying server's triggers fire on every replayed row, and the log already holds what
// the source's triggers wrote, so the logged rows cannot simply run. Nor is the statement text
// that MariaDB logs before the rows a stand-in for the statement: it is the text of the first
// statement that wrote a row, which may be a BEFORE trigger's own statement, and it does not
// carry what the statement read (LAST_INSERT_ID(), a procedure's variables, UUID(), ...).
//
// So the fragment makes the destination prove it, inside a savepoint:
//   1. where the text is a plain statement that reads nothing the log leaves out, it runs,
//      and what the statement left in every table is looked for: the last image of each row
//      it wrote or changed, and the absence of the rows it deleted (its triggers may change a
//      row several times; the images in between are gone when it is over);
//   2. where the text did not run or a row image is missing, the savepoint is rolled back and
//      the logged rows of the tables with triggers run (their triggers on the destination
//      write what the source's wrote), the logged rows of the other tables only where none of
//      those ran (a selective restore left them out); what the statement left is looked for
//      again;
//   3. where one is still missing, the savepoint is rolled back and the statement fails with
//      an error that names its table: the destination never keeps rows that differ.
#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/binlog/BinlogConcat.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"

using namespace binlog;

namespace {

constexpr char kSavepoint[] = "SAVEPOINT WEXLARSTATEMENT";
// After the replayed text: whether it ran (ROW_COUNT() is -1 after a failure and after the
// neutral statement that stands in for a statement a restore leaves out).
constexpr char kNoteTextRan[] = "SET @TRIGGERS_OK = (ROW_COUNT() >= 0)";
constexpr char kTextNotRun[] = "SET @TRIGGERS_OK = 0";
constexpr char kReplayWhenMissing[] = "SET @ROWS_REPLAY = NOT @TRIGGERS_OK";
constexpr char kRowsStart[] = "SET @ROWS_RAN = 0, @TRIGGERS_OK = 1";
// How long the rows of one check may grow (their literals).
constexpr size_t kCheckBytes = 256 * 1024;

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

template <typename List>
bool WordIn(std::string_view word, const List& list) {
    return std::any_of(std::begin(list), std::end(list),
                       [word](std::string_view w) { return AsciiEqualsNoCase(word, w); });
}
bool WordIn(std::string_view word, std::initializer_list<std::string_view> list) {
    return WordIn<std::initializer_list<std::string_view>>(word, list);
}

// Words a parenthesis may follow in a statement that reads only what it names: keywords, and
// functions whose result depends on their arguments and the logged timestamp and time zone
// alone.
// clang-format off
constexpr std::string_view kReadsOnlyItsArguments[] = {
    "VALUES", "VALUE", "IN", "AND", "OR", "NOT", "XOR", "WHERE", "SET", "ON", "WHEN", "THEN",
    "ELSE", "CASE", "IS", "LIKE", "BETWEEN", "DEFAULT",
    "CONCAT", "CONCAT_WS", "LOWER", "UPPER", "LCASE", "UCASE", "TRIM", "LTRIM", "RTRIM",
    "SUBSTRING", "SUBSTR", "LEFT", "RIGHT", "LENGTH", "CHAR_LENGTH", "REPLACE", "REPEAT", "LPAD",
    "RPAD", "REVERSE", "IF", "IFNULL", "NULLIF", "COALESCE", "ABS", "ROUND", "TRUNCATE", "FLOOR",
    "CEIL", "CEILING", "MOD", "GREATEST", "LEAST", "CAST", "CONVERT", "HEX", "UNHEX", "DATE",
    "DATE_ADD", "DATE_SUB", "ADDDATE", "SUBDATE", "DATE_FORMAT", "YEAR", "MONTH", "DAY", "NOW",
    "CURRENT_TIMESTAMP", "LOCALTIMESTAMP", "CURDATE", "CURRENT_DATE", "CURTIME", "CURRENT_TIME",
    "UNIX_TIMESTAMP", "FROM_UNIXTIME"};
// clang-format on

// Whether a parenthesis after `word` (`previous` before it) opens something the statement
// reads as it stands: the column list of an INSERT's table, or the above.
bool ReadsOnlyItsArguments(std::string_view word, std::string_view previous) {
    return WordIn(previous, {"INTO", "INSERT", "REPLACE", "IGNORE", "DELAYED", "LOW_PRIORITY",
                             "HIGH_PRIORITY"}) ||
           WordIn(word, kReadsOnlyItsArguments);
}

// The code of `text` with its quoted strings, quoted names and comments blanked out.
std::string CodeOnly(std::string_view text) {
    CSqlScanner scanner;
    std::string code;
    code.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const SqlScanState before = scanner.State;
        bool lineFeed = false;
        scanner.ScanLine(text.data() + i, text.data() + i + 1, lineFeed);
        const bool isCode = before == SqlScanState::kCode || before == SqlScanState::kDash ||
                            before == SqlScanState::kSlash;
        code += isCode && scanner.State == SqlScanState::kCode ? text[i] : ' ';
    }
    return code;
}

// Whether a logged statement may run as it stands, its first row change being of `rowsEvent`'s
// type: one INSERT or REPLACE (rows written, or updated on a duplicate key), UPDATE or DELETE
// of one table that reads only its own literals, columns and the functions above. Not: variables
// (user and system variables are not in the log of a row-logged statement, and the fragment's
// own @ variables would be read instead), a trigger's OLD and NEW, other functions
// (LAST_INSERT_ID(), UUID(), RAND(), stored functions), subqueries and joins (they may read a
// temporary table of the source's session), version comments (code the scan cannot see), or
// anything else (LOAD DATA reads files, CALL runs code).
bool IsReplayableStatement(std::string_view text, int rowsEvent) {
    const bool written = rowsEvent == kWriteRowsEventV1 || rowsEvent == kWriteRowsEventV2;
    const bool updated = rowsEvent == kUpdateRowsEventV1 || rowsEvent == kUpdateRowsEventV2;
    if (text.find("/*!") != std::string_view::npos || text.find("/*M!") != std::string_view::npos)
        return false;
    const std::string code = CodeOnly(text);
    if (code.find('@') != std::string::npos)
        return false;
    std::vector<std::string_view> words;
    std::string_view previous;
    bool beforeSet = true;  // an UPDATE's tables come before its first SET
    for (size_t i = 0; i < code.size();) {
        if (!IsWordChar(code[i])) {
            if (code[i] == ',' && beforeSet && !words.empty() &&
                AsciiEqualsNoCase(words.front(), "UPDATE"))
                return false;  // more than one table
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && IsWordChar(code[end]))
            ++end;
        const std::string_view word = std::string_view(code).substr(i, end - i);
        const size_t next = code.find_first_not_of(" \t\r\n", end);
        const char follows = next == std::string::npos ? '\0' : code[next];
        if (words.empty()) {
            const bool fits = WordIn(word, {"INSERT", "REPLACE"}) ? written || updated
                              : AsciiEqualsNoCase(word, "UPDATE") ? updated
                              : AsciiEqualsNoCase(word, "DELETE") ? !written && !updated
                                                                  : false;
            if (!fits)
                return false;
        }
        if (WordIn(word, {"SELECT", "JOIN", "USING"}))
            return false;
        if (follows == '.' && WordIn(word, {"OLD", "NEW"}))
            return false;
        if (follows == '(' && !ReadsOnlyItsArguments(word, previous))
            return false;
        if (AsciiEqualsNoCase(word, "SET"))
            beforeSet = false;
        // DELETE t1, t2 FROM ...: the tables before FROM.
        const bool modifier = WordIn(word, {"LOW_PRIORITY", "QUICK", "IGNORE"});
        if (words.size() == 1 && AsciiEqualsNoCase(words.front(), "DELETE") && !modifier &&
            !AsciiEqualsNoCase(word, "FROM"))
            return false;
        if (!modifier)
            words.push_back(word);
        previous = word;
        i = end;
    }
    return !words.empty();
}

}  // namespace

void CBinlogDecoder::AppendStatementReplay(std::vector<std::string>& statements) {
    // A statement, not stored values: it runs as the source's last logged settings say.
    SetLoggedSession(statements);
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    statements.push_back("USE " + QuoteIdentifier(RowsStatement_.TriggersDatabase));
    // Assembled like a row statement, so that a restore finds its table by the same rule and
    // leaves it out with its table.
    statements.push_back(neutral);
    std::string& replay = NewStatement(statements, RowsStatement_.Text.size() + 32);
    CConcat(replay, quote).Bytes(RowsStatement_.Text).Finish();
    statements.emplace_back(kFragmentPrepare);
    statements.emplace_back(kFragmentExecute);
    statements.push_back(kNoteTextRan);
    statements.push_back(neutral);
}

int CBinlogDecoder::RowsToSql(std::vector<std::string>& statements) {
    CRowsStatement& s = RowsStatement_;
    if (!s.Triggers)
        return RowStatements(statements, statements, {});
    if (s.Starts) {
        statements.push_back(kSavepoint);
        // The statement's time, which its text and the triggers its rows fire read (NOW() in a
        // trigger that logs the change): the source's, as the event gives it.
        statements.push_back("SET TIMESTAMP = " + std::to_string(EventTime));
        // The text is of the statement that made the first row change: where that row is not
        // of a table with triggers, a BEFORE trigger made it, and the text is the trigger's.
        // A text that runs and misses a row image leaves AUTO_INCREMENT counters moved on (a
        // rollback keeps them), so only a text that may be the statement is tried.
        s.Replayed = RowsTableTriggers_ && IsReplayableStatement(s.Text, EventType);
        if (s.Replayed)
            AppendStatementReplay(statements);
        else
            statements.push_back(kTextNotRun);
    }
    // The rows wait for the statement's end, and so do the checks: a row its triggers change
    // again later in the statement is looked for as the statement leaves it. Their lookups
    // run now.
    // The rows of the tables with triggers and those of the others wait in lists of their own,
    // each in the log's order. Where a table's triggers write another table, the events of the
    // two alternate (a row of the table, the log row its trigger wrote, the next row, ...):
    // each list keeps the rows waiting to go out as one statement over many rows while the
    // other list's events come between, so that the table's rows still go out as few
    // statements, as they would from one event.
    const bool parkedFits = ParkedBulk_.Open && ParkedBulk_.TriggerTable == RowsTableTriggers_;
    if ((Bulk_.Open && Bulk_.TriggerTable != RowsTableTriggers_) || parkedFits)
        std::swap(Bulk_, ParkedBulk_);
    const CRowRun run =
        RowsTableTriggers_ ? CRowRun{kGuardReplay, kNoteRowRan} : CRowRun{kGuardOthers, {}};
    std::vector<std::string>& held = RowsTableTriggers_ ? s.TriggerRows : s.OtherRows;
    if (const int rc = RowStatements(statements, held, run); rc < 0)
        return rc;
    NoteRowImages(statements);
    if (s.Ends) {
        FlushBulkRows(statements);
        std::swap(Bulk_, ParkedBulk_);
        FlushBulkRows(statements);
        AppendStatementEnd(statements);
    }
    return kBinlogConverted;
}

void CBinlogDecoder::NoteRowImages(std::vector<std::string>& setup) {
    const uint32_t c = ColumnCount;
    if (c == 0 || PresentColumns.empty())
        return;
    const bool update = EventType == kUpdateRowsEventV1 || EventType == kUpdateRowsEventV2;
    const bool remove = EventType == kDeleteRowsEventV1 || EventType == kDeleteRowsEventV2;
    // The columns a check of the table may name: those of either image.
    std::vector<uint32_t> columns = PresentColumns;
    if (update) {
        columns.insert(columns.end(), PresentColumnsAfter.begin(), PresentColumnsAfter.end());
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    }
    const bool strings = std::any_of(columns.begin(), columns.end(), [this](uint32_t k) {
        return IsStringColumn(Columns[k].Type);
    });
    AppendColumnLookups(setup, columns, {}, strings);
    AppendRowVariables(setup);
    CRowsStatement::CCheckedTable& checked = RowsStatement_.CheckedTables[{Database, Table}];
    checked.Slot = Slot_;
    checked.Strings.resize(c);
    for (uint32_t k = 0; k < c; ++k)
        checked.Strings[k] = IsStringColumn(Columns[k].Type);
    // As the checks' rows of literals hold them.
    auto image = [this, c](const std::vector<uint32_t>& present,
                           const std::vector<std::string>& values, size_t r) {
        CRowImage row;
        row.Columns = present;
        for (uint32_t k : present)
            row.Values.push_back(RowsLiteral(ColumnTypes[k], values[r * c + k]));
        return row;
    };
    CStatementRows& left = RowsStatement_.Rows;
    const size_t rows = Values.size() / c;
    for (size_t r = 0; r < rows; ++r) {
        if (update)
            left.Updated(Database, Table, image(PresentColumns, Values, r),
                         image(PresentColumnsAfter, ValuesAfter, r));
        else if (remove)
            left.Deleted(Database, Table, image(PresentColumns, Values, r));
        else
            left.Written(Database, Table, image(PresentColumns, Values, r));
    }
}

void CBinlogDecoder::AppendStatementChecks(std::vector<std::string>& statements, bool guard) {
    const CRowsStatement& s = RowsStatement_;
    const char quote = ConcatQuote();
    const std::string neutral = NeutralStatement(quote);
    // One check over many rows of one table that hold the same columns: the rows as a derived
    // table joined to the table, each row numbered, so that a row found twice (identical rows
    // of a keyless table) counts once.
    auto check = [&](const CStatementRows::CTable& table, const CRowsStatement::CCheckedTable& on,
                     const std::vector<uint32_t>& columns, bool absent,
                     const std::vector<const CRowImage*>& rows) {
        std::vector<std::string> first = {"1"}, names = {"r"}, later;
        for (uint32_t k : columns)
            names.push_back("`b" + std::to_string(k + 1) + "`");
        size_t bytes = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::string row = std::to_string(r + 1);
            for (const std::string& value : rows[r]->Values) {
                if (r == 0)
                    first.push_back(value);
                else
                    row += "," + value;
                bytes += value.size() + 1;
            }
            if (r > 0)
                later.push_back(std::move(row));
        }
        std::string out;
        out.reserve(bytes + 16 * rows.size() + 256 + 48 * columns.size());
        CConcat sql(out, quote, on.Slot);
        if (absent)
            sql.Fixed(kFragmentRowsAbsent);
        else
            sql.Fixed(kFragmentRowsPresent)
                .Fixed(std::to_string(rows.size()))
                .Fixed(" FROM (SELECT ");
        AppendRowsOfLiterals(sql, first, names, later);
        sql.Fixed(kFragmentRowsJoin)
            .Name(QuoteIdentifier(table.Database) + "." + QuoteIdentifier(table.Name))
            .Fixed(" AS WEXLARTABLE ON ");
        for (size_t k = 0; k < columns.size(); ++k) {
            if (k > 0)
                sql.Fixed(" AND ");
            if (on.Strings[columns[k]])
                sql.Variable("@BYTEWISE" + on.Slot);
            sql.Fixed("WEXLARTABLE.`")
                .ColumnName(columns[k])
                .Fixed("` <=> WEXLARROWS.")
                .Fixed(names[k + 1]);
        }
        sql.Fixed(" INTO @TRIGGERS_OK").Finish();
        statements.push_back(std::move(out));
        if (guard)
            statements.emplace_back(kGuardReplay);
        statements.emplace_back(kFragmentPrepare);
        statements.emplace_back(kFragmentExecute);
        statements.push_back(neutral);
    };
    for (const CStatementRows::CTable& table : s.Rows.Left()) {
        const CRowsStatement::CCheckedTable& on = s.CheckedTables.at({table.Database, table.Name});
        for (const bool absent : {false, true}) {
            // The rows by the columns their images hold, in the order of their first row.
            std::vector<std::pair<std::vector<uint32_t>, std::vector<const CRowImage*>>> groups;
            for (const CRowImage& row : absent ? table.Absent : table.Present) {
                auto group = std::find_if(groups.begin(), groups.end(),
                                          [&row](const auto& g) { return g.first == row.Columns; });
                if (group == groups.end())
                    group = groups.insert(groups.end(), {row.Columns, {}});
                group->second.push_back(&row);
            }
            for (const auto& [columns, rows] : groups) {
                std::vector<const CRowImage*> part;
                size_t bytes = 0;
                for (const CRowImage* row : rows) {
                    part.push_back(row);
                    for (const std::string& value : row->Values)
                        bytes += value.size() + 1;
                    if (bytes >= kCheckBytes) {
                        check(table, on, columns, absent, part);
                        part.clear();
                        bytes = 0;
                    }
                }
                if (!part.empty())
                    check(table, on, columns, absent, part);
            }
        }
    }
}

void CBinlogDecoder::AppendStatementEnd(std::vector<std::string>& statements) {
    CRowsStatement& s = RowsStatement_;
    if (s.Replayed)
        AppendStatementChecks(statements, false);
    // Each followed by the neutral statement, so that @sql never holds a statement that has
    // run when a restore leaves out the assembly after it.
    const std::string neutral = NeutralStatement(ConcatQuote());
    auto execute = [&statements, &neutral](const std::string& assignment) {
        statements.push_back(assignment);
        statements.emplace_back(kFragmentPrepare);
        statements.emplace_back(kFragmentExecute);
        statements.push_back(neutral);
    };
    statements.emplace_back(kReplayWhenMissing);
    execute(std::string(kRollbackWhenReplaying));
    statements.emplace_back(kRowsStart);
    for (std::vector<std::string>* held : {&s.TriggerRows, &s.OtherRows}) {
        statements.insert(statements.end(), std::make_move_iterator(held->begin()),
                          std::make_move_iterator(held->end()));
        held->clear();
    }
    AppendStatementChecks(statements, true);
    execute(std::string(kRollbackWhenMissing));
    const std::string message =
        "The statement on " + QuoteIdentifier(s.TriggersDatabase) + "." +
        QuoteIdentifier(s.TriggersTable) +
        ", a table with triggers, cannot be replayed: neither its logged text nor its logged "
        "rows give the rows of the source on this server.";
    execute(std::string(kFailWhenMissing) + NameLiteral(message) + ")))");
}
