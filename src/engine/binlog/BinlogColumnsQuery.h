#pragma once
// Pieces of the information_schema questions about a table's columns that the conversion asks
// both of the source (BinlogSourceConnection.cpp) and, in a fragment's lookups, of the replaying
// server (BinlogLookups.cpp): asked alike on both, a table is taken for
// the same kind of table where it replays as where its rows were written.
// Thread safety: pure functions.
#include <string>
#include <string_view>

#include "engine/binlog/BinlogConcat.h"
#include "engine/session/GeneratedColumns.h"
#include "model/TextHelpers.h"

namespace binlog {

// " FROM information_schema.columns WHERE" the columns of `database`.`table`.
inline std::string TableColumnsWhere(const std::string& database, const std::string& table) {
    return " FROM `information_schema`.`columns` WHERE `table_schema` = " + NameLiteral(database) +
           " AND `table_name` = " + NameLiteral(table);
}

// How many of a table's columns information_schema lists as generated or invisible (MariaDB
// 10.3, MySQL 8.0.23): "0" for a table whose columns are all plain.
inline std::string GeneratedOrInvisibleCount() {
    return "IFNULL(SUM(" + GeneratedColumnCondition() +
           " OR UPPER(`extra`) LIKE '%INVISIBLE%'), 0)";
}

// How many hash columns of long unique keys the server keeps after `database`.`table`'s listed
// columns, as a scalar subquery: MariaDB shows such a key as a unique key of index type HASH
// (MySQL has none); a MEMORY table's HASH keys are its plain ones.
inline std::string LongUniqueKeyCount(const std::string& database, const std::string& table) {
    return "(SELECT IF(`engine` IN ('MEMORY', 'HEAP'), 0, (SELECT COUNT(DISTINCT `index_name`) "
           "FROM `information_schema`.`statistics` WHERE `table_schema` = " +
           NameLiteral(database) + " AND `table_name` = " + NameLiteral(table) +
           " AND `non_unique` = 0 AND `index_type` = 'HASH')) FROM "
           "`information_schema`.`tables` WHERE `table_schema` = " +
           NameLiteral(database) + " AND `table_name` = " + NameLiteral(table) + ")";
}

// The name a row statement gives a column of `database`.`table` that the replaying server's
// table lacks, as the text of a backquoted name: the prefix, the column's 1-based number and the
// suffix. The statement then fails naming both ("Unknown column 'the table `db`.`t` has no
// column 3 of the logged rows'"), where a NULL name would fail as a syntax error near NULL.
inline std::string MissingColumnPrefix(const std::string& database, const std::string& table) {
    return "the table ``" + ReplaceAll(database, "`", "````") + "``.``" +
           ReplaceAll(table, "`", "````") + "`` has no column ";
}
inline constexpr std::string_view kMissingColumnSuffix = " of the logged rows";

}  // namespace binlog
