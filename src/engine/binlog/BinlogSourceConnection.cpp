#include "engine/binlog/BinlogSourceConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/binlog/BinlogColumnsQuery.h"
#include "engine/binlog/BinlogTableChanges.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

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
    std::vector<std::string> names;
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
            names.push_back(index);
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
            keys.KeyName = names[i];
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

namespace {

// Whether `name` is written in the server's file names as it is: letters, digits and '_' only
// (the others become "@" codes, which only the server reads back).
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

}  // namespace

bool CBinlogSourceConnection::ReadInnodbForeignKeys() {
    // InnoDB keeps every foreign key of the server in its dictionary, which it lists without
    // opening a table (MariaDB and MySQL 5.7 as INNODB_SYS_FOREIGN, MySQL 8.0 as
    // INNODB_FOREIGN): the referred-to table as "database/table" of the server's file names.
    // Reading it needs the PROCESS privilege.
    for (const std::string_view view : {"INNODB_SYS_FOREIGN", "INNODB_FOREIGN"}) {
        const std::string sql =
            "SELECT @@lower_case_table_names, `REF_NAME` FROM "
            "`information_schema`.`" +
            std::string(view) + "`";
        if (mysql_real_query(connection_, sql.data(), sql.size()) != 0)
            continue;
        MYSQL_RES* result = mysql_store_result(connection_);
        if (result == nullptr)
            continue;
        innodbReferenced_.clear();
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            lowerCaseNames_ = Field(row, 0) != "0";
            innodbReferenced_.insert(Field(row, 1));
        }
        mysql_free_result(result);
        return true;
    }
    return false;
}

bool CBinlogSourceConnection::IsReferenced(const std::string& database, const std::string& table) {
    // Foreign keys live in InnoDB's dictionary, read once: a table whose names its file names
    // hold as they are is found there, whatever else the server holds.
    if (!innodbRead_) {
        innodbKnown_ = ReadInnodbForeignKeys();
        innodbRead_ = true;
    }
    if (innodbKnown_ && IsPlainFileName(database) && IsPlainFileName(table)) {
        std::string name = database + "/" + table;
        if (lowerCaseNames_)
            name = AsciiToLower(name);
        return innodbReferenced_.count(name) != 0;
    }
    // information_schema finds the constraints that refer to a table only by reading those of
    // every table the server has: they are read once.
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
    innodbRead_ = false;
    innodbReferenced_.clear();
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

CBinlogTableDefinition CBinlogSourceConnection::Definition(const std::string& database,
                                                           const std::string& table) {
    CBinlogTableDefinition definition;
    const std::string where = TableWhere(database, table);
    // One row per listed column, each with what the table says of itself: whether it keeps a
    // history, and how many long unique keys it has, each a hash column the server keeps after
    // the listed ones.
    const std::string sql =
        "SELECT (SELECT `table_type` = 'SYSTEM VERSIONED' FROM `information_schema`.`tables`" +
        where + "), " + LongUniqueKeyCount(database, table) + ", `column_name`, `data_type`, " +
        GeneratedColumnCondition() +
        ", UPPER(`extra`) LIKE '%INVISIBLE%', `generation_expression` FROM "
        "`information_schema`.`columns`" +
        where + " ORDER BY `ordinal_position`";
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
        definition.Error = mysql_error(connection_);
        return definition;
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) {
        definition.Error = mysql_error(connection_);
        return definition;
    }
    std::string tableFacts, hashes;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        tableFacts = Field(row, 0);
        hashes = Field(row, 1);
        CBinlogSourceColumn& column = definition.Columns.emplace_back();
        column.Name = Field(row, 2);
        column.DataType = Field(row, 3);
        column.Generated = Field(row, 4) == "1";
        column.Invisible = Field(row, 5) == "1";
        const std::string expression = Field(row, 6);
        if (expression == "ROW START" || expression == "ROW END")
            column.Period = expression;
    }
    mysql_free_result(result);
    // No columns: the source no longer has the table.
    if (definition.Columns.empty() || tableFacts.empty())
        return definition;
    definition.Known = true;
    definition.Versioned = tableFacts == "1";
    definition.HiddenHashes = static_cast<uint32_t>(std::strtoul(hashes.c_str(), nullptr, 10));
    const bool namesPeriods =
        std::any_of(definition.Columns.begin(), definition.Columns.end(),
                    [](const CBinlogSourceColumn& c) { return !c.Period.empty(); });
    definition.HiddenPeriods = definition.Versioned && !namesPeriods ? 2 : 0;
    return definition;
}

CBinlogPlace CBinlogSourceConnection::LogPlace() {
    static constexpr std::string_view kStatus = "SHOW MASTER STATUS";
    CBinlogPlace place = 0;
    if (mysql_real_query(connection_, kStatus.data(), kStatus.size()) != 0)
        return place;
    if (MYSQL_RES* result = mysql_store_result(connection_)) {
        if (MYSQL_ROW row = mysql_fetch_row(result);
            row != nullptr && row[0] != nullptr && row[1] != nullptr)
            place = BinlogPlace(row[0], std::strtoull(row[1], nullptr, 10));
        mysql_free_result(result);
    }
    return place;
}
