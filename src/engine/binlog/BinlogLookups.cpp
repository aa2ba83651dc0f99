// The lookups that row statements read in the replaying session.
//
// A rows event gives its columns by position, not by name, and its integers without their
// signedness. Its statements look both up in information_schema of the replaying server (by
// database, table and ordinal position) into user variables, which the assembled statements
// read (FragmentStatements.h). The lookups of a table are made once, before its first rows,
// and serve the rows of later events of the same table until a replayed statement may have
// changed the table or the variables (the converter forgets them then).
//
// INSERTs without a column list. Where the row image holds every column of a table whose
// columns are all plain (none generated, none invisible), the positions are the table's own
// order, and an INSERT without a column list and without a DEFAULT choice per value stores the
// same row: the statement then holds little besides the values. Whether the table was such a
// table when the rows were logged is the source's word where its definition describes them
// (CBinlogTableTrust); the replaying server's table must still be one when the statement runs:
// @PLAINn is empty then. Where that table has more columns (a destination of its own, or one
// changed since), @PLAINn lists its first ones, which take the values; where it has fewer, the
// list names a column it lacks, and the statement fails naming it rather than store values in
// the wrong columns.
#include "engine/binlog/BinlogLookups.h"

#include "engine/binlog/BinlogColumnsQuery.h"
#include "engine/binlog/BinlogConcat.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/GeneratedColumns.h"
#include "model/TextHelpers.h"

using namespace binlog;

namespace {

std::string ColumnsWhere(const std::string& database, const std::string& table, uint32_t n) {
    return TableColumnsWhere(database, table) + " AND `ordinal_position` = " + std::to_string(n) +
           ")";
}

}  // namespace

const std::string& CBinlogLookups::SlotOf(const std::string& database, const std::string& table) {
    auto [slot, added] = slots_.try_emplace({database, table});
    if (added && slots_.size() > 1)
        slot->second = "_" + std::to_string(slots_.size());
    return slot->second;
}

void CBinlogLookups::AppendColumns(std::vector<std::string>& statements,
                                   const CBinlogCurrentTable& table, const CBinlogRowDecoder& rows,
                                   const CBinlogVersioning& versioning,
                                   const std::vector<uint32_t>& named,
                                   const std::vector<uint32_t>& assigned, bool bytewise) {
    // The replaying session keeps what earlier lookups of a table set as long as nothing
    // could have changed the table or the variables (the converter says when); other tables have
    // variables of their own. A lookup assigns from a subquery, so one that finds nothing
    // leaves NULL instead of a value from another table: the assembled statement is then
    // NULL and fails to prepare rather than touch the wrong columns.
    CLookedUp& looked = looked_[table.Slot];
    if (looked.ColumnTypes != table.ColumnTypes || looked.Name.size() != rows.ColumnCount()) {
        looked.ColumnTypes = table.ColumnTypes;
        looked.Name.assign(rows.ColumnCount(), 0);
        looked.Unsigned.assign(rows.ColumnCount(), 0);
        looked.Binary.assign(rows.ColumnCount(), 0);
        looked.Generated.assign(rows.ColumnCount(), 0);
        looked.Bytewise = false;
        looked.Plain = false;
    }
    // One assignment "@<variable><n> = (SELECT <expression> ...)" for a column not looked up
    // yet.
    auto assignment = [&](std::vector<uint8_t>& done, uint32_t column, std::string_view variable,
                          const std::string& expression) {
        if (column >= done.size() || done[column] != 0)
            return std::string();
        done[column] = 1;
        const std::string set = std::string(variable) + std::to_string(column + 1) + table.Slot;
        // The period columns of a system-versioned table: named as the source names them (the
        // server lists none when the table names none), and written, never DEFAULT.
        const bool computed = variable == kFragmentComputedColumn;
        if (versioning.IsPeriodColumn(column) && (variable == kFragmentColumnName || computed)) {
            if (computed)
                return set + " = 0";
            const std::string& name =
                column == versioning.Start ? versioning.StartName : versioning.EndName;
            return set + " = " + NameLiteral(ReplaceAll(name, "`", "``"));
        }
        return set + " = (SELECT " + expression +
               ColumnsWhere(table.Database, table.Table, column + 1);
    };
    auto lookup = [&](std::vector<uint8_t>& done, uint32_t column, std::string_view variable,
                      const std::string& expression) {
        std::string set = assignment(done, column, variable, expression);
        if (!set.empty())
            statements.push_back("SET " + set);
    };
    for (const std::string& n : rows.UnsignedLookups()) {
        lookup(looked.Unsigned, static_cast<uint32_t>(std::stoul(n)) - 1, kFragmentUnsignedColumn,
               "IF((`column_type` LIKE '%unsigned%'),1,0)");
    }
    for (const std::string& n : rows.BinaryLookups()) {
        lookup(looked.Binary, static_cast<uint32_t>(std::stoul(n)) - 1, kFragmentBinaryColumn,
               "IF((`data_type` = 'char'),0,1)");
    }
    for (uint32_t c : named) {
        if (c >= looked.Name.size() || looked.Name[c] != 0)
            continue;
        std::string set =
            assignment(looked.Name, c, kFragmentColumnName, "REPLACE(`column_name`,'`','``')");
        // A column the table lacks: a name that says so (a subquery that finds nothing gives
        // NULL, which IFNULL turns into it; a period column of the source's is named as is).
        const std::string find = " = (SELECT ";
        if (const size_t at = set.find(find); at != std::string::npos) {
            set.insert(at + 3, "IFNULL(");
            set += ", " +
                   NameLiteral(MissingColumnPrefix(table.Database, table.Table) +
                               std::to_string(c + 1) + std::string(kMissingColumnSuffix)) +
                   ")";
        }
        statements.push_back("SET " + set);
    }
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
        add(assignment(looked.Generated, c, kFragmentComputedColumn, generated));
    if (bytewise && !looked.Bytewise) {
        looked.Bytewise = true;
        // The key the server itself finds rows by: the primary key, or else a unique key of
        // NOT NULL columns, both shown as PRI.
        add(std::string(kFragmentBytewise) + table.Slot +
            " = (SELECT IF(COUNT(*) > 0,'','BINARY ')" +
            TableColumnsWhere(table.Database, table.Table) + " AND `column_key` = 'PRI')");
    }
    if (!set.empty())
        statements.push_back(std::move(set));
}

void CBinlogLookups::AppendHiddenColumns(std::vector<std::string>& statements,
                                         const CBinlogCurrentTable& table,
                                         const CBinlogRowDecoder& rows,
                                         const std::vector<uint32_t>& columns) {
    CLookedUp& looked = looked_[table.Slot];
    if (looked.Hidden.size() != rows.ColumnCount())
        looked.Hidden.assign(rows.ColumnCount(), 0);
    // A column beyond the table's listed ones is hidden where the table keeps that many hash
    // columns after them; otherwise it lacks the column, which its name then says.
    std::string set;
    for (uint32_t c : columns) {
        if (c >= looked.Hidden.size() || looked.Hidden[c] != 0)
            continue;
        looked.Hidden[c] = 1;
        const std::string n = std::to_string(c + 1);
        set += set.empty() ? "SET " : ", ";
        set += std::string(kFragmentHiddenColumn) + n + table.Slot + " = (SELECT " + n +
               " > COUNT(*) AND " + n + " <= COUNT(*) + " +
               LongUniqueKeyCount(table.Database, table.Table) +
               TableColumnsWhere(table.Database, table.Table) + ")";
    }
    if (!set.empty())
        statements.push_back(std::move(set));
}

void CBinlogLookups::AppendKeyHint(std::vector<std::string>& statements,
                                   const CBinlogCurrentTable& table, const std::string& keyName) {
    CLookedUp& looked = looked_[table.Slot];
    if (keyName.empty() || looked.KeyHint == keyName)
        return;
    looked.KeyHint = keyName;
    statements.push_back(
        "SET " + std::string(kFragmentKeyHint) + table.Slot +
        " = IFNULL((SELECT CONCAT(' FORCE INDEX (`', REPLACE(`index_name`,'`','``'), '`)') FROM "
        "`information_schema`.`statistics` WHERE `table_schema` = " +
        NameLiteral(table.Database) + " AND `table_name` = " + NameLiteral(table.Table) +
        " AND `index_name` = " + NameLiteral(keyName) + " LIMIT 1), '')");
}

void CBinlogLookups::AppendPlainInsert(std::vector<std::string>& statements,
                                       const CBinlogCurrentTable& table,
                                       const CBinlogRowDecoder& rows) {
    CLookedUp& looked = looked_[table.Slot];
    if (looked.Plain)
        return;
    looked.Plain = true;
    const std::string columns = std::to_string(rows.ColumnCount());
    // The names of the table's first columns, then, for each it lacks, the name that says the
    // first it lacks (the server reports an unknown column before a repeated one).
    const std::string names = "GROUP_CONCAT(IF(`ordinal_position` <= " + columns +
                              ", CONCAT('`', REPLACE(`column_name`,'`','``'), '`'), NULL) ORDER BY "
                              "`ordinal_position`)";
    const std::string missing = "NULLIF(TRIM(LEADING ',' FROM REPEAT(CONCAT(',`', " +
                                NameLiteral(MissingColumnPrefix(table.Database, table.Table)) +
                                ", COUNT(*) + 1, " +
                                NameLiteral(std::string(kMissingColumnSuffix)) +
                                ", '`'), GREATEST(" + columns + " - COUNT(*), 0))), '')";
    statements.push_back("SET " + std::string(kFragmentPlainInsert) + table.Slot +
                         " = (SELECT IF(COUNT(*) = " + columns + " AND " +
                         GeneratedOrInvisibleCount() + " = 0, '', CONCAT('(', CONCAT_WS(',', " +
                         names + ", " + missing + "), ') '))" +
                         TableColumnsWhere(table.Database, table.Table) + ")");
}
