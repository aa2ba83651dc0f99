#include "engine/binlog/BinlogSourceConnection.h"

#include <cstdlib>
#include <cstring>

#include "engine/binlog/BinlogColumnsQuery.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// One value of a query's result row ("" for NULL).
std::string Field(MYSQL_ROW row, unsigned int i) {
    return row[i] != nullptr ? row[i] : "";
}

std::string TableWhere(const std::string& database, const std::string& table) {
    return " WHERE `table_schema` = " + HexLiteral(database) +
           " AND `table_name` = " + HexLiteral(table);
}

}  // namespace

CBinlogTableKeys CBinlogSourceConnection::TableKeys(const std::string& database,
                                                    const std::string& table) {
    CBinlogTableKeys keys;
    // The column's position comes from a subquery that names the table itself: MariaDB and
    // MySQL 5.7 read information_schema.columns of that table alone then, where a join on
    // the statistics' names reads the columns of every table on the server, once per table
    // the log names. Both parts take the same WHERE: its names are those of each part's own
    // table.
    const std::string where = TableWhere(database, table);
    const std::string sql =
        "SELECT s.`index_name`, (SELECT c.`ordinal_position` FROM "
        "`information_schema`.`columns` c" +
        where + " AND c.`column_name` = s.`column_name`), s.`nullable`, s.`sub_part` FROM " +
        "`information_schema`.`statistics` s" + where +
        " AND s.`non_unique` = 0 ORDER BY s.`index_name` = 'PRIMARY' DESC, s.`index_name`, "
        "s.`seq_in_index`";
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0)
        return keys;  // unknown: one statement a row
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr)
        return keys;
    bool followed = true;
    std::string index;
    std::vector<bool> nullable;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const std::string ordinal = Field(row, 1);
        // A key on an expression or on a column's prefix: its values are not the columns'.
        if (ordinal.empty() || row[3] != nullptr) {
            followed = false;
            continue;
        }
        if (keys.Unique.empty() || Field(row, 0) != index) {
            index = Field(row, 0);
            keys.Unique.emplace_back();
            nullable.push_back(false);
        }
        keys.Unique.back().push_back(
            static_cast<uint32_t>(std::strtoul(ordinal.c_str(), nullptr, 10) - 1));
        if (Field(row, 2) == "YES")
            nullable.back() = true;
    }
    mysql_free_result(result);
    for (size_t i = 0; i < keys.Unique.size() && followed; ++i) {
        if (!nullable[i]) {
            keys.Key = keys.Unique[i];
            break;
        }
    }
    // A table that a foreign key refers to (itself among them): its rows change other rows on
    // the way (ON DELETE SET NULL, CASCADE) or must go in the log's order (RESTRICT), which
    // one statement a row keeps.
    const bool free = !IsReferenced(database, table);
    keys.Known = followed && free && !keys.Key.empty();
    return keys;
}

bool CBinlogSourceConnection::IsReferenced(const std::string& database, const std::string& table) {
    // The server finds the constraints that refer to a table only by reading those of every
    // table it has: they are read once, until the tables may have changed.
    if (!referencedRead_) {
        referenced_.clear();
        referencedKnown_ = false;
        static constexpr std::string_view kReferenced =
            "SELECT DISTINCT `unique_constraint_schema`, `referenced_table_name` FROM "
            "`information_schema`.`referential_constraints`";
        if (mysql_real_query(connection_, kReferenced.data(), kReferenced.size()) == 0) {
            if (MYSQL_RES* result = mysql_store_result(connection_)) {
                while (MYSQL_ROW row = mysql_fetch_row(result))
                    referenced_.emplace(Field(row, 0), Field(row, 1));
                referencedKnown_ = true;
                mysql_free_result(result);
            }
        }
        referencedRead_ = true;
    }
    // Unknown: as if referred to, so that its rows go one statement a row.
    return !referencedKnown_ || referenced_.count({database, table}) != 0;
}

void CBinlogSourceConnection::Forget() {
    referencedRead_ = false;
    referenced_.clear();
}

bool CBinlogSourceConnection::HasTriggers(const std::string& database, const std::string& table) {
    // A source that cannot tell: the applier gives the rows back whether there are triggers
    // or not.
    bool triggers = true;
    const std::string sql =
        "SELECT COUNT(*) FROM `information_schema`.`triggers` WHERE `event_object_schema` = " +
        HexLiteral(database) + " AND `event_object_table` = " + HexLiteral(table);
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0)
        return triggers;
    if (MYSQL_RES* result = mysql_store_result(connection_)) {
        MYSQL_ROW row = mysql_fetch_row(result);
        triggers = row == nullptr || row[0] == nullptr || std::strcmp(row[0], "0") != 0;
        mysql_free_result(result);
    }
    return triggers;
}

int CBinlogSourceConnection::Versioning(const std::string& database, const std::string& table,
                                        CBinlogVersioning& versioning, std::string& error) {
    const std::string where = TableWhere(database, table);
    // The table's kind and its columns; explicit period columns are generated "AS ROW START"
    // and "AS ROW END", the invisible ones of a table that names none follow all others.
    const std::string sql = "SELECT (SELECT `table_type` FROM `information_schema`.`tables`" +
                            where +
                            "), `ordinal_position`, `generation_expression`, `column_name` FROM "
                            "`information_schema`.`columns`" +
                            where + " ORDER BY `ordinal_position`";
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
        error = mysql_error(connection_);
        return -1;
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) {
        error = mysql_error(connection_);
        return -1;
    }
    CBinlogVersioning v;
    uint32_t columns = 0;
    int periods = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        v.Versioned = Field(row, 0) == "SYSTEM VERSIONED";
        ++columns;
        const uint32_t ordinal =
            static_cast<uint32_t>(std::strtoul(Field(row, 1).c_str(), nullptr, 10));
        const std::string expression = Field(row, 2);
        if (ordinal == 0)
            continue;
        if (expression == "ROW START") {
            v.Start = ordinal - 1;
            v.StartName = Field(row, 3);
            ++periods;
        } else if (expression == "ROW END") {
            v.End = ordinal - 1;
            v.EndName = Field(row, 3);
            ++periods;
        }
    }
    mysql_free_result(result);
    if (v.Versioned && periods == 0) {
        v.Start = columns;
        v.End = columns + 1;
        v.StartName = "row_start";
        v.EndName = "row_end";
    }
    versioning = v;
    return 0;
}

uint64_t CBinlogSourceConnection::ListedColumns(const std::string& database,
                                                const std::string& table) {
    const std::string sql = "SELECT COUNT(*)" + TableColumnsWhere(database, table);
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0)
        return 0;
    uint64_t listed = 0;
    if (MYSQL_RES* result = mysql_store_result(connection_)) {
        if (MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && row[0] != nullptr)
            listed = std::strtoul(row[0], nullptr, 10);
        mysql_free_result(result);
    }
    return listed;
}

bool CBinlogSourceConnection::ColumnsArePlain(const std::string& database, const std::string& table,
                                              uint64_t& columns) {
    const std::string sql =
        "SELECT COUNT(*), " + GeneratedOrInvisibleCount() + TableColumnsWhere(database, table);
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0)
        return false;
    bool plain = false;
    if (MYSQL_RES* result = mysql_store_result(connection_)) {
        MYSQL_ROW row = mysql_fetch_row(result);
        plain = row != nullptr && row[0] != nullptr && row[1] != nullptr &&
                std::strcmp(row[1], "0") == 0;
        if (plain)
            columns = std::strtoul(row[0], nullptr, 10);
        mysql_free_result(result);
    }
    return plain;
}
