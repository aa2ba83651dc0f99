/*
 * Finds the tables that the triggers of one table mention. TablesTriggersName reads the trigger
 * bodies from information_schema, has NamesInTriggerBody split each into candidate names, and asks
 * the server in a second query which candidates are existing tables. The scan knows no SQL
 * grammar, so keywords, variables and columns become candidates too, and the second query is what
 * drops them. A failed query gives an empty list, the same answer as for a table without triggers.
 */
#include "engine/binlog/BinlogTriggerTables.h"

#include <algorithm>
#include <set>

#include "engine/session/SqlQuoting.h"

namespace {

// Bytes from 0x80 up count as part of a word, so a multi-byte character in an unquoted name does
// not split it.
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Skips the quoted text starting at `i` (its quote); the position after its closing quote.
size_t SkipQuoted(std::string_view s, size_t i, char quote, std::string* name) {
    ++i;
    while (i < s.size()) {
        const char c = s[i];
        // A backslash hides the next byte in strings only; between backticks it is an ordinary
        // character of the name.
        if (c == '\\' && quote != '`' && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c == quote) {
            // A doubled quote stands for one and does not end the text: `a``b` yields the name
            // a`b.
            if (i + 1 < s.size() && s[i + 1] == quote) {  // doubled
                if (name != nullptr)
                    name->push_back(quote);
                i += 2;
                continue;
            }
            return i + 1;
        }
        if (name != nullptr)
            name->push_back(c);
        ++i;
    }
    // Without a closing quote the rest of the text counts as quoted, and the caller's loop ends.
    return i;
}

std::string Field(MYSQL_ROW row, unsigned long* lengths, unsigned int i) {
    return row[i] == nullptr ? std::string() : std::string(row[i], lengths[i]);
}

}  // namespace

std::vector<CTableName> NamesInTriggerBody(const std::string& database, std::string_view body) {
    std::vector<CTableName> names;
    std::set<CTableName> seen;
    auto add = [&](CTableName name) {
        // The set detects repeats while the vector keeps the order in which the names were met.
        if (!name.second.empty() && seen.insert(name).second)
            names.push_back(std::move(name));
    };
    std::string previous;    // the last name, when a "." follows it
    bool qualified = false;  // the name read next follows "name."
    size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        if (c == '\'' || c == '"') {
            i = SkipQuoted(body, i, c, nullptr);
            qualified = false;
            continue;
        }
        if (c == '#' || (c == '-' && body.substr(i, 3) == "-- ")) {
            i = body.find('\n', i);
            if (i == std::string_view::npos)
                break;
            continue;
        }
        if (c == '/' && body.substr(i, 2) == "/*") {
            const size_t end = body.find("*/", i + 2);
            i = end == std::string_view::npos ? body.size() : end + 2;
            continue;
        }
        std::string name;
        if (c == '`') {
            i = SkipQuoted(body, i, '`', &name);
        } else if (IsWordByte(static_cast<unsigned char>(c))) {
            while (i < body.size() && IsWordByte(static_cast<unsigned char>(body[i])))
                name.push_back(body[i++]);
        } else {
            // Only a "." directly after a name makes the next name qualified. In a body of
            // database app, shop.log first adds (app, shop), as nothing yet tells that shop is a
            // database, then the dot sets the flag and (shop, log) is added.
            qualified = qualified && c == '.';
            if (c == '.' && !previous.empty())
                qualified = true;
            if (c != '.')
                previous.clear();
            ++i;
            continue;
        }
        if (qualified)
            add({previous, name});
        else
            add({database, name});
        previous = name;
        qualified = false;
    }
    return names;
}

std::vector<CTableName> TablesTriggersName(MYSQL* connection, const std::string& database,
                                           const std::string& table) {
    std::vector<CTableName> tables;
    const std::string triggers =
        "SELECT `action_statement` FROM `information_schema`.`triggers` WHERE "
        "`event_object_schema` = " +
        HexLiteral(database) + " AND `event_object_table` = " + HexLiteral(table);
    if (mysql_real_query(connection, triggers.data(), triggers.size()) != 0)
        return tables;
    std::vector<CTableName> candidates;
    if (MYSQL_RES* result = mysql_store_result(connection)) {
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            for (CTableName& name :
                 NamesInTriggerBody(database, Field(row, mysql_fetch_lengths(result), 0))) {
                // Several triggers may name the same table, and NamesInTriggerBody removes repeats
                // within one body only.
                if (name != CTableName(database, table) &&
                    std::find(candidates.begin(), candidates.end(), name) == candidates.end())
                    candidates.push_back(std::move(name));
            }
        }
        mysql_free_result(result);
    }
    // An empty IN list would be a syntax error.
    if (candidates.empty())
        return tables;
    // Database and name are compared as a pair, so a table of the same name in another database
    // does not match.
    std::string sql =
        "SELECT `table_schema`, `table_name` FROM `information_schema`.`tables` WHERE "
        "`table_type` <> 'VIEW' AND (`table_schema`, `table_name`) IN (";
    for (size_t n = 0; n < candidates.size(); ++n) {
        sql += (n == 0 ? "(" : ", (") + HexLiteral(candidates[n].first) + ", " +
               HexLiteral(candidates[n].second) + ")";
    }
    sql += ")";
    if (mysql_real_query(connection, sql.data(), sql.size()) != 0)
        return tables;
    if (MYSQL_RES* result = mysql_store_result(connection)) {
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            unsigned long* lengths = mysql_fetch_lengths(result);
            tables.emplace_back(Field(row, lengths, 0), Field(row, lengths, 1));
        }
        mysql_free_result(result);
    }
    return tables;
}
