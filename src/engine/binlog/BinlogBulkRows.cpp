// The UPDATE and DELETE rows of a statement over many rows, replayed as few statements.
//
// A row of an UPDATE or DELETE event is found by its before image. One statement a row makes
// the server parse and plan each row alone; a statement over many rows puts the rows' images
// in a derived table (rows of literals) and joins it to the table, row by row, on every column
// of the before image (FragmentStatements.h). That finds each logged row as the statement of
// one row does only where a before image names one row at most, and where no row of the
// statement can meet another on its way:
//   - the table has a primary key or a unique key of NOT NULL columns (as the source defines
//     it, where its definition describes the rows; the replaying server must have one too, or
//     the statement fails naming the table), and the before images hold its columns;
//   - no two rows of one statement share a value of a unique key, before or after the change:
//     the server changes the rows in an order of its own, and a row taking the key another row
//     leaves would fail on the way, a row changed twice would be found once;
//   - no foreign key refers to the table: a row's change may change or need other rows of the
//     statement (ON DELETE SET NULL in a tree, a parent deleted after its children);
//   - no value is longer than a column of rows of literals holds.
// Where a row cannot go with the rows before it, those go out first. A statement of one row
// stays the statement of one row. Whether every row was found is for the session that runs it
// to tell (CReplayRowCheck counts the rows the statement matched).
#include "engine/binlog/BinlogBulkRows.h"

#include <algorithm>
#include <cstdlib>

#include "engine/binlog/BinlogConcat.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// The columns of `assigned` that every row of `image` leaves as they were (held by the before
// image, the same text after): a TIMESTAMP or DATETIME column is assigned whether it changes or
// not, and its value after need not be written twice.
std::vector<uint32_t> KeptColumns(const CBinlogRowDecoder& image,
                                  const std::vector<uint32_t>& assigned) {
    const uint32_t c = image.ColumnCount();
    const size_t rows = c == 0 ? 0 : image.Values().size() / c;
    std::vector<uint32_t> kept;
    for (uint32_t k : assigned) {
        if (!std::binary_search(image.Present().begin(), image.Present().end(), k))
            continue;
        bool same = true;
        for (size_t r = 0; r < rows && same; ++r)
            same = image.ValuesAfter()[r * c + k] == image.Values()[r * c + k];
        if (same)
            kept.push_back(k);
    }
    return kept;
}

// How long the rows of one statement may grow (the literals): a few hundred rows of a usual
// table, well below any server's max_allowed_packet, which bounds the assembled text too.
constexpr size_t kBulkBytes = 256 * 1024;
// A value literal longer than this goes in no statement over many rows (Fits).
constexpr size_t kLongLiteral = 16 * 1024;

}  // namespace

bool CBinlogBulkRows::Fits(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned,
                           bool versioned, bool statementEnds) {
    const CBinlogRowDecoder& r = event.Rows;
    if (versioned || (event.Update && assigned.empty()))
        return false;
    // The server types a column of rows of literals by all of them as a BLOB at most, which cuts
    // a longer value (at 65,536 bytes, before or after the change): the rows of an event that
    // holds one go one statement a row.
    auto holdsLong = [](const std::vector<std::string>& values) {
        return std::any_of(values.begin(), values.end(),
                           [](const std::string& v) { return v.size() > kLongLiteral; });
    };
    if (holdsLong(r.Values()) || holdsLong(r.ValuesAfter()))
        return false;
    // A statement of one row stays one.
    const size_t rows = r.ColumnCount() == 0 ? 0 : r.Values().size() / r.ColumnCount();
    if (rows < 2 && statementEnds && !open_)
        return false;
    if (event.Keys == nullptr || !event.Keys->Known)
        return false;
    for (uint32_t k : event.Keys->Key) {
        if (!std::binary_search(r.Present().begin(), r.Present().end(), k))
            return false;
    }
    return true;
}

void CBinlogBulkRows::AppendRowVariables(std::vector<std::string>& statements) {
    if (rowVariablesSet_)
        return;
    rowVariablesSet_ = true;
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
    const std::string kindVariable(kFragmentRowsKind);
    statements.push_back("SET " + kindVariable + " = " + kind);
    // Each variable by the kind: UNION ALL SELECT, a VALUES list, a VALUES list of ROW(...).
    statements.push_back(
        "SET " + std::string(kFragmentRowsSecond) + " = ELT(" + kindVariable +
        ", ' UNION ALL SELECT ', ' UNION ALL VALUES (', ' UNION ALL VALUES ROW('), " +
        std::string(kFragmentRowsNext) + " = ELT(" + kindVariable +
        ", ' UNION ALL SELECT ', '),(', '),ROW('), " + std::string(kFragmentRowsEnd) + " = ELT(" +
        kindVariable + ", '', ')', ')')");
}

void CBinlogBulkRows::Open(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned,
                           const std::vector<uint32_t>& kept, size_t unique) {
    open_ = true;
    update_ = event.Update;
    database_ = event.Table.Database;
    table_ = event.Table.Table;
    slot_ = event.Table.Slot;
    columnTypes_ = event.Table.ColumnTypes;
    before_ = event.Rows.Present();
    assigned_ = assigned;
    kept_ = kept;
    quote_ = event.Quote;
    first_.clear();
    rows_.clear();
    bytes_ = 0;
    seen_.assign(unique, {});
}

void CBinlogBulkRows::FlushUnlessAlike(const CBulkRowsEvent& event,
                                       std::vector<std::string>& statements) {
    if (open_ && (update_ != event.Update || database_ != event.Table.Database ||
                  table_ != event.Table.Table || columnTypes_ != event.Table.ColumnTypes ||
                  before_ != event.Rows.Present()))
        Flush(statements);
}

void CBinlogBulkRows::Add(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned,
                          std::vector<std::string>& statements) {
    const CBinlogRowDecoder& image = event.Rows;
    const uint32_t c = image.ColumnCount();
    const std::vector<int32_t>& types = event.Table.ColumnTypes;
    const CBinlogTableKeys& keys = *event.Keys;
    const std::vector<uint32_t> kept = KeptColumns(image, assigned);
    // The columns a row writes after its before image: those it assigns a value of its own.
    std::vector<uint32_t> written;
    for (uint32_t k : assigned) {
        if (std::find(kept.begin(), kept.end(), k) == kept.end())
            written.push_back(k);
    }
    FlushUnlessAlike(event, statements);
    if (open_ && (assigned_ != assigned || kept_ != kept || quote_ != event.Quote))
        Flush(statements);
    if (!open_)
        Open(event, assigned, kept, keys.Unique.size());
    const size_t rows = image.Values().size() / c;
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
                    std::binary_search(image.Present().begin(), image.Present().end(), k);
                const auto set = std::find(assigned.begin(), assigned.end(), k);
                const std::string& was = held ? image.Values()[r * c + k] : kNotHeld;
                const std::string& is =
                    set != assigned.end() ? image.ValuesAfter()[r * c + k] : was;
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
                if (!before[u].empty() && seen_[u].count(before[u]) != 0)
                    return true;
                if (changes[u] && !after[u].empty() && seen_[u].count(after[u]) != 0)
                    return true;
            }
            return false;
        };
        if (!first_.empty() && (meets() || bytes_ >= kBulkBytes)) {
            Flush(statements);
            Open(event, assigned, kept, keys.Unique.size());
        }
        for (size_t u = 0; u < keys.Unique.size(); ++u) {
            if (!before[u].empty())
                seen_[u].insert(before[u]);
            if (changes[u] && !after[u].empty())
                seen_[u].insert(after[u]);
        }
        if (first_.empty()) {
            for (uint32_t k : image.Present())
                first_.push_back(RowsLiteral(types[k], image.Values()[r * c + k]));
            for (uint32_t k : written)
                first_.push_back(RowsLiteral(types[k], image.ValuesAfter()[r * c + k]));
            for (const std::string& literal : first_)
                bytes_ += literal.size() + 1;
        } else {
            // Each later row is written where it is kept, its literals joined by ",".
            std::string& row = rows_.emplace_back();
            for (size_t i = 0; i < image.Present().size() + written.size(); ++i) {
                const bool inBefore = i < image.Present().size();
                const uint32_t k =
                    inBefore ? image.Present()[i] : written[i - image.Present().size()];
                if (!row.empty())
                    row += ',';
                AppendRowsLiteral(row, types[k],
                                  (inBefore ? image.Values() : image.ValuesAfter())[r * c + k]);
            }
            bytes_ += row.size() + 16;
        }
        // A row that cannot be followed goes alone.
        if (alone) {
            Flush(statements);
            Open(event, assigned, kept, keys.Unique.size());
        }
    }
}

void CBinlogBulkRows::Flush(std::vector<std::string>& statements) {
    if (!open_)
        return;
    open_ = false;
    if (first_.empty())
        return;
    const std::string table = QuoteIdentifier(database_) + "." + QuoteIdentifier(table_);
    std::vector<std::string> names;
    for (uint32_t k : before_)
        names.push_back("`b" + std::to_string(k + 1) + "`");
    // The name of each assigned column's value: its own, or the one before it keeps.
    std::vector<std::string> values;
    for (uint32_t k : assigned_) {
        const bool keeps = std::find(kept_.begin(), kept_.end(), k) != kept_.end();
        values.push_back((keeps ? "`b" : "`a") + std::to_string(k + 1) + "`");
        if (!keeps)
            names.push_back(values.back());
    }
    std::string& statement = NewStatement(statements, bytes_ + 256 + 64 * names.size());
    CConcat sql(statement, quote_, slot_);
    sql.Fixed(update_ ? kFragmentRowsUpdate : kFragmentRowsDelete);
    AppendRowsOfLiterals(sql, first_, names, rows_);
    // A column of the table (named by its lookup) and one of the rows, by their aliases.
    const std::string tableColumn = std::string(kFragmentTableAlias) + ".`";
    const std::string rowsColumn = std::string(kFragmentRowsAlias) + ".";
    sql.Fixed(kFragmentRowsJoin)
        .Name(table)
        .Fixed(" AS ")
        .Fixed(kFragmentTableAlias)
        .Variable(std::string(kFragmentKeyHint) + slot_)
        .Fixed(" ON ");
    for (size_t k = 0; k < before_.size(); ++k) {
        sql.Fixed(k > 0 ? " AND " : "")
            .Fixed(tableColumn)
            .ColumnName(before_[k])
            .Fixed("` <=> ")
            .Fixed(rowsColumn)
            .Fixed(names[k]);
    }
    if (update_) {
        sql.Fixed(" SET ");
        for (size_t k = 0; k < assigned_.size(); ++k) {
            sql.Fixed(k > 0 ? ", " : "")
                .Fixed(tableColumn)
                .ColumnName(assigned_[k])
                .Fixed("` = ")
                .OpenValue(assigned_[k])
                .Fixed(rowsColumn)
                .Fixed(values[k])
                .CloseValue();
        }
    }
    // The replaying server's table must have a key as well (@BYTEWISE is empty then): else
    // one row's image might find more than one row, and the statement fails on a condition
    // that names the table and what it lacks.
    sql.Variable("IF(" + std::string(kFragmentBytewise) + slot_ + " = '', ';', " +
                 NameLiteral(" WHERE `the table " + ReplaceAll(table, "`", "``") +
                             " has no primary key or unique key of NOT NULL columns to find "
                             "the logged rows by` IS NULL;") +
                 ")");
    sql.Finish();
    const std::string neutral = NeutralStatement(quote_);
    statements.emplace_back(kFragmentPrepare);
    statements.emplace_back(kFragmentExecute);
    AppendRowCountCheck(statements, update_ ? "UPDATE" : "DELETE", table, 1 + rows_.size());
    statements.push_back(neutral);
    first_.clear();
    rows_.clear();
}
