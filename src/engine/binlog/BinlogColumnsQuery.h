#pragma once
// Pieces of the information_schema questions about a table's columns that the conversion asks
// both of the source (BinlogSourceConnection.cpp) and, in a fragment's lookups, of the replaying
// server (BinlogLookups.cpp): asked alike on both, a table is taken for
// the same kind of table where it replays as where its rows were written.
// Thread safety: pure functions.
#include <string>

#include "engine/binlog/BinlogConcat.h"
#include "engine/session/GeneratedColumns.h"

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

}  // namespace binlog
