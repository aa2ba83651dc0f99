// INSERTs without a column list.
//
// A write event's rows name their columns by position. Where the row image holds every column
// of a table whose columns are all plain (none generated, none invisible), the positions are
// the table's own order, and an INSERT without a column list and without a DEFAULT choice per
// value stores the same row: the statement then holds little besides the values.
//
// Whether the table is such a table is asked of the source when the fragment is written (once
// per table until InvalidateLookups); the replaying server's table must still be one when the
// statement runs (a later ALTER TABLE on the source may have made it one since): @PLAINn is
// empty then and NULL otherwise, which makes the assembly NULL, so that the statement fails to
// prepare rather than store values in the wrong columns.
#include <cstdlib>
#include <cstring>

#include "engine/binlog/BinlogConcat.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/session/GeneratedColumns.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// How many of a table's columns information_schema lists as generated or invisible (MariaDB
// 10.3, MySQL 8.0.23).
std::string OddColumns() {
    return "IFNULL(SUM(" + GeneratedColumnCondition() + " OR UPPER(`extra`) LIKE '%INVISIBLE%'), 0)";
}

std::string TableColumns(const std::string& database, const std::string& table) {
    return " FROM `information_schema`.`columns` WHERE `table_schema` = " + NameLiteral(database) +
           " AND `table_name` = " + NameLiteral(table);
}

}  // namespace

bool CBinlogDecoder::PlainInsertFits() {
    if (Versioning_.Versioned || PresentColumns.size() != ColumnCount || SourceConnection == nullptr)
        return false;
    auto [known, added] = PlainTables_.try_emplace({Database, Table}, false);
    if (!added)
        return known->second;
    const std::string sql = "SELECT COUNT(*), " + OddColumns() + TableColumns(Database, Table);
    if (mysql_real_query(SourceConnection, sql.data(), sql.size()) != 0)
        return false;
    if (MYSQL_RES* result = mysql_store_result(SourceConnection)) {
        MYSQL_ROW row = mysql_fetch_row(result);
        known->second = row != nullptr && row[0] != nullptr && row[1] != nullptr &&
                        std::strtoul(row[0], nullptr, 10) == ColumnCount &&
                        std::strcmp(row[1], "0") == 0;
        mysql_free_result(result);
    }
    return known->second;
}

void CBinlogDecoder::AppendPlainInsertLookup(std::vector<std::string>& statements) {
    CLookedUp& looked = Looked_[Slot_];
    if (looked.Plain)
        return;
    looked.Plain = true;
    statements.push_back("SET " + std::string(kFragmentPlainInsert) + Slot_ +
                         " = (SELECT IF(COUNT(*) = " + std::to_string(ColumnCount) + " AND " +
                         OddColumns() + " = 0, '', NULL)" + TableColumns(Database, Table) + ")");
}
