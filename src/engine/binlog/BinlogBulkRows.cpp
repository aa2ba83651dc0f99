// The UPDATE and DELETE rows of a statement over many rows, replayed as few statements.
//
// A row of an UPDATE or DELETE event is found by its before image. One statement a row makes
// the server parse and plan each row alone; a statement over many rows puts the rows' images
// in a derived table (rows of literals) and joins it to the table, row by row, on every column
// of the before image (FragmentStatements.h). That finds each logged row as the statement of
// one row does only where a before image names one row at most, and where no row of the
// statement can meet another on its way:
//   - the table has a primary key or a unique key of NOT NULL columns (as the source defines
//     it; the replaying server must have one too, or the assembly is NULL and fails), and the
//     before images hold its columns;
//   - no two rows of one statement share a value of a unique key, before or after the change:
//     the server changes the rows in an order of its own, and a row taking the key another row
//     leaves would fail on the way, a row changed twice would be found once;
//   - no foreign key refers to the table: a row's change may change or need other rows of the
//     statement (ON DELETE SET NULL in a tree, a parent deleted after its children);
//   - no value is longer than a column of rows of literals holds.
// Where a row cannot go with the rows before it, those go out first. A statement of one row
// stays the statement of one row. Whether every row was found is for the session that runs it
// to tell (CReplayRowCheck counts the rows the statement matched).
#include <algorithm>
#include <cstdlib>

#include "engine/binlog/BinlogConcat.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// How long the rows of one statement may grow (the literals): a few hundred rows of a usual
// table, well below any server's max_allowed_packet, which bounds the assembled text too.
constexpr size_t kBulkBytes = 256 * 1024;
// A value literal longer than this goes in no statement over many rows (BulkRowsFit).
constexpr size_t kLongLiteral = 16 * 1024;

}  // namespace

bool CBinlogDecoder::BulkRowsFit(const std::vector<uint32_t>& assigned) {
    const bool update =
        Parser_.Type() == kUpdateRowsEventV1 || Parser_.Type() == kUpdateRowsEventV2;
    const bool remove =
        Parser_.Type() == kDeleteRowsEventV1 || Parser_.Type() == kDeleteRowsEventV2;
    if ((!update && !remove) || Versioning_.Versioned || (update && assigned.empty()))
        return false;
    // The server types a column of rows of literals by all of them as a BLOB at most, which cuts
    // a longer value (at 65,536 bytes, before or after the change): the rows of an event that
    // holds one go one statement a row.
    auto holdsLong = [](const std::vector<std::string>& values) {
        return std::any_of(values.begin(), values.end(),
                           [](const std::string& v) { return v.size() > kLongLiteral; });
    };
    if (holdsLong(Rows_.Values()) || holdsLong(Rows_.ValuesAfter()))
        return false;
    // A statement of one row stays one.
    const size_t rows = Rows_.ColumnCount() == 0 ? 0 : Rows_.Values().size() / Rows_.ColumnCount();
    if (rows < 2 && RowsStatement_.Ends && !Bulk_.Open)
        return false;
    const CBinlogTableKeys& keys = Source_.Keys(Database_, Table_);
    if (!keys.Known)
        return false;
    for (uint32_t k : keys.Key) {
        if (!std::binary_search(Rows_.Present().begin(), Rows_.Present().end(), k))
            return false;
    }
    return true;
}

void CBinlogDecoder::AppendRowVariables(std::vector<std::string>& setup) {
    if (RowVariablesSet_)
        return;
    RowVariablesSet_ = true;
    // The server's version as a number (major * 10000 + minor * 100 + patch), and from it
    // whether it takes VALUES rows: MariaDB 10.3, MySQL 8.0.19 (as ROW(...)).
    const std::string part =
        "SUBSTRING_INDEX(SUBSTRING_INDEX(SUBSTRING_INDEX(VERSION(), '-', 1), "
        "'.', ";
    const std::string number = "(" + part + "1), '.', -1) * 10000 + " + part +
                               "2), '.', -1) * 100 + " + part + "3), '.', -1))";
    const std::string kind = "IF(VERSION() LIKE '%MariaDB%', IF(" + number +
                             " >= 100300, 2, 1), IF(" + number + " >= 80019, 3, 1))";
    // A SET reads its values before it assigns any: the kind first.
    setup.push_back("SET @ROWS_KIND = " + kind);
    setup.push_back(
        "SET @ROWS_SECOND = ELT(@ROWS_KIND, ' UNION ALL SELECT ', "
        "' UNION ALL VALUES (', ' UNION ALL VALUES ROW('), @ROWS_NEXT = "
        "ELT(@ROWS_KIND, ' UNION ALL SELECT ', '),(', '),ROW('), @ROWS_END = "
        "ELT(@ROWS_KIND, '', ')', ')')");
}

void CBinlogDecoder::AddBulkRows(const std::vector<uint32_t>& assigned,
                                 std::vector<std::string>& direct) {
    const uint32_t c = Rows_.ColumnCount();
    const bool update =
        Parser_.Type() == kUpdateRowsEventV1 || Parser_.Type() == kUpdateRowsEventV2;
    const CBinlogTableKeys& keys = Source_.Keys(Database_, Table_);
    auto open = [&]() {
        CBulkRows& b = Bulk_;
        b.Open = true;
        b.Update = update;
        b.Database = Database_;
        b.Table = Table_;
        b.Slot = Slot_;
        b.ColumnTypes = ColumnTypes_;
        b.Before = Rows_.Present();
        b.Assigned = assigned;
        b.Quote = ConcatQuote();
        b.First.clear();
        b.Rows.clear();
        b.Bytes = 0;
        b.Seen.assign(keys.Unique.size(), {});
    };
    if (Bulk_.Open &&
        (Bulk_.Update != update || Bulk_.Database != Database_ || Bulk_.Table != Table_ ||
         Bulk_.ColumnTypes != ColumnTypes_ || Bulk_.Before != Rows_.Present() ||
         Bulk_.Assigned != assigned || Bulk_.Quote != ConcatQuote()))
        FlushBulkRows(direct);
    if (!Bulk_.Open)
        open();
    const size_t rows = Rows_.Values().size() / c;
    std::vector<std::string> before(keys.Unique.size()), after(keys.Unique.size());
    std::vector<bool> changes(keys.Unique.size());
    for (size_t r = 0; r < rows; ++r) {
        // The row's values of each unique key before and after; a key it changes but whose
        // other columns the image leaves out cannot be followed: the row goes alone.
        bool alone = false;
        for (size_t u = 0; u < keys.Unique.size(); ++u) {
            before[u].clear();
            after[u].clear();
            changes[u] = false;
            bool whole = true, null = false;
            for (uint32_t k : keys.Unique[u]) {
                static const std::string kNotHeld;
                const bool held =
                    std::binary_search(Rows_.Present().begin(), Rows_.Present().end(), k);
                const auto set = std::find(assigned.begin(), assigned.end(), k);
                const std::string& was = held ? Rows_.Values()[r * c + k] : kNotHeld;
                const std::string& is =
                    set != assigned.end() ? Rows_.ValuesAfter()[r * c + k] : was;
                whole = whole && held;
                null = null || was == "NULL" || is == "NULL";
                changes[u] = changes[u] || (set != assigned.end() && (!held || is != was));
                before[u] += was;
                before[u] += '\0';
                after[u] += is;
                after[u] += '\0';
            }
            if (!whole && changes[u])
                alone = true;
            if (null || !whole) {
                before[u].clear();  // a NULL meets no other row; a partial key is not followed
                after[u].clear();
            }
        }
        auto meets = [&]() {
            if (alone)
                return true;
            for (size_t u = 0; u < keys.Unique.size(); ++u) {
                if (!before[u].empty() && Bulk_.Seen[u].count(before[u]) != 0)
                    return true;
                if (changes[u] && !after[u].empty() && Bulk_.Seen[u].count(after[u]) != 0)
                    return true;
            }
            return false;
        };
        if (!Bulk_.First.empty() && (meets() || Bulk_.Bytes >= kBulkBytes)) {
            FlushBulkRows(direct);
            open();
        }
        for (size_t u = 0; u < keys.Unique.size(); ++u) {
            if (!before[u].empty())
                Bulk_.Seen[u].insert(before[u]);
            if (changes[u] && !after[u].empty())
                Bulk_.Seen[u].insert(after[u]);
        }
        if (Bulk_.First.empty()) {
            for (uint32_t k : Rows_.Present())
                Bulk_.First.push_back(RowsLiteral(ColumnTypes_[k], Rows_.Values()[r * c + k]));
            for (uint32_t k : assigned)
                Bulk_.First.push_back(RowsLiteral(ColumnTypes_[k], Rows_.ValuesAfter()[r * c + k]));
            for (const std::string& literal : Bulk_.First)
                Bulk_.Bytes += literal.size() + 1;
        } else {
            // Each later row is written where it is kept, its literals joined by ",".
            std::string& row = Bulk_.Rows.emplace_back();
            for (size_t i = 0; i < Rows_.Present().size() + assigned.size(); ++i) {
                const bool image = i < Rows_.Present().size();
                const uint32_t k =
                    image ? Rows_.Present()[i] : assigned[i - Rows_.Present().size()];
                if (!row.empty())
                    row += ',';
                AppendRowsLiteral(row, ColumnTypes_[k],
                                  (image ? Rows_.Values() : Rows_.ValuesAfter())[r * c + k]);
            }
            Bulk_.Bytes += row.size() + 16;
        }
        // A row that cannot be followed goes alone.
        if (alone) {
            FlushBulkRows(direct);
            open();
        }
    }
}

void CBinlogDecoder::FlushBulkRows(std::vector<std::string>& direct) {
    CBulkRows& b = Bulk_;
    if (!b.Open)
        return;
    b.Open = false;
    if (b.First.empty())
        return;
    std::vector<std::string>& out = direct;
    const std::string table = QuoteIdentifier(b.Database) + "." + QuoteIdentifier(b.Table);
    std::vector<std::string> names;
    for (uint32_t k : b.Before)
        names.push_back("`b" + std::to_string(k + 1) + "`");
    for (uint32_t k : b.Assigned)
        names.push_back("`a" + std::to_string(k + 1) + "`");
    std::string& statement = NewStatement(out, b.Bytes + 256 + 64 * names.size());
    CConcat sql(statement, b.Quote, b.Slot);
    sql.Fixed(b.Update ? kFragmentRowsUpdate : kFragmentRowsDelete);
    AppendRowsOfLiterals(sql, b.First, names, b.Rows);
    sql.Fixed(kFragmentRowsJoin).Name(table).Fixed(" AS WEXLARTABLE ON ");
    for (size_t k = 0; k < b.Before.size(); ++k) {
        sql.Fixed(k > 0 ? " AND WEXLARTABLE.`" : "WEXLARTABLE.`")
            .ColumnName(b.Before[k])
            .Fixed("` <=> WEXLARROWS.")
            .Fixed(names[k]);
    }
    if (b.Update) {
        sql.Fixed(" SET ");
        for (size_t k = 0; k < b.Assigned.size(); ++k) {
            sql.Fixed(k > 0 ? ", WEXLARTABLE.`" : "WEXLARTABLE.`")
                .ColumnName(b.Assigned[k])
                .Fixed("` = ")
                .OpenValue(b.Assigned[k])
                .Fixed("WEXLARROWS.")
                .Fixed(names[b.Before.size() + k])
                .CloseValue();
        }
    }
    // The replaying server's table must have a key as well (@BYTEWISE is empty then): else
    // one row's image might find more than one row, and the assembly is NULL.
    sql.Variable("IF(" + std::string(kFragmentBytewise) + b.Slot + " = '', ';', NULL)");
    sql.Finish();
    const std::string neutral = NeutralStatement(b.Quote);
    out.emplace_back(kFragmentPrepare);
    out.emplace_back(kFragmentExecute);
    AppendRowCountCheck(out, b.Update ? "UPDATE" : "DELETE", table, 1 + b.Rows.size());
    out.push_back(neutral);
    b.First.clear();
    b.Rows.clear();
}
