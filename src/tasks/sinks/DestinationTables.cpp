/*
 * Asks the server's information_schema about destination tables and caches the answers. One slot
 * holds the last table looked up for joined INSERTs, while a map keeps a verdict on triggers and
 * engine for each table given to LookUpTriggers. Both lookups check engines against a list fetched
 * on first need. The caches hold good only while queued statements are passed to Follow, which
 * drops what a statement may outdate.
 */
#include "tasks/sinks/DestinationTables.h"

#include <cstdlib>
#include <vector>

#include "engine/session/FragmentStatements.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"
#include "tasks/sinks/StatementShape.h"

bool CDestinationTables::InsertTableKnown(const std::string& database,
                                          const std::string& table) const {
    // The zero byte keeps the names apart: without it, database a with table bc and database ab
    // with table c would share a key.
    return lookedUp_ && lookedUpTable_ == database + '\0' + table;
}

void CDestinationTables::LookUpInsertTable(const std::string& database, const std::string& table) {
    // Set before the query, so a lookup that fails still counts as known, and as not joinable,
    // until Follow forgets it.
    lookedUp_ = true;
    lookedUpTable_ = database + '\0' + table;
    tableJoinable_ = false;
    explicitField_ = -1;
    // Names as bytes: the same whatever the session's quoting rules.
    const std::string schema = database.empty() ? "DATABASE()" : HexLiteral(database);
    const std::string name = HexLiteral(table);
    const std::string where = " WHERE TABLE_SCHEMA = " + schema + " AND TABLE_NAME = " + name;
    const std::string autoIncrement =
        "IFNULL((SELECT ORDINAL_POSITION FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%auto_increment%'), 0)";
    // CONCAT_WS skips NULLs, so the IFNULLs put '-' or 0 in their place to keep the answer at six
    // fields.
    const std::string sql =
        "SELECT CONCAT_WS(' ', @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%' OR "
        "@@SESSION.sql_mode LIKE '%ANSI_QUOTES%', IFNULL((SELECT ENGINE FROM "
        "information_schema.TABLES" +
        where +
        " AND TABLE_TYPE = 'BASE TABLE'), '-'), (SELECT COUNT(*) FROM "
        "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = " +
        schema + " AND EVENT_OBJECT_TABLE = " + name + "), " + autoIncrement +
        ", (SELECT COUNT(*) FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%INVISIBLE%' AND ORDINAL_POSITION < " + autoIncrement +
        "), (SELECT COUNT(*) FROM information_schema.COLUMNS" + where +
        " AND EXTRA LIKE '%INVISIBLE%' AND EXTRA LIKE '%auto_increment%'))";
    std::string answer;
    if (session_.QuerySingleValue(sql, answer) != kSessionOk)
        return;
    // "quoting engine triggers autoIncrementPosition invisibleBeforeIt invisibleAutoIncrement"
    std::vector<std::string> fields;
    SplitString(answer, " ", fields);
    // An invisible auto-increment column takes a generated value in every row.
    if (fields.size() != 6 || fields[0] != "0" || fields[2] != "0" || fields[5] != "0" ||
        !TransactionalEngine(fields[1]))
        return;
    // The ordinal counts from one and includes invisible columns, which a row without a column
    // list leaves out. For the answer "0 InnoDB 0 3 1 0" the field is 3 - 1 - 1 = 1, the second
    // value of the row.
    const int position = std::atoi(fields[3].c_str());
    const int invisible = std::atoi(fields[4].c_str());
    if (position > 0)
        explicitField_ = position - 1 - invisible;
    tableJoinable_ = true;
}

const CDestinationTables::TableKind* CDestinationTables::KnownTriggers(
    const std::string& database, const std::string& table) const {
    // The pointer returned leads into the map: adding other tables leaves it valid, but Follow's
    // clear() ends it.
    const auto known = triggerFree_.find(database + '\0' + table);
    return known != triggerFree_.end() ? &known->second : nullptr;
}

CDestinationTables::TableKind CDestinationTables::LookUpTriggers(const std::string& database,
                                                                 const std::string& table) {
    std::string answer;
    const bool read =
        session_.QuerySingleValue(
            "SELECT CONCAT((SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
            "EVENT_OBJECT_SCHEMA = " +
                HexLiteral(database) + " AND EVENT_OBJECT_TABLE = " + HexLiteral(table) +
                "), ' ', IFNULL((SELECT ENGINE FROM information_schema.TABLES WHERE "
                "TABLE_SCHEMA = " +
                HexLiteral(database) + " AND TABLE_NAME = " + HexLiteral(table) + "), '-'))",
            answer) == kSessionOk;
    const size_t space = answer.find(' ');
    const bool fuses = read && answer.substr(0, space) == "0";
    // A statement that runs in place of a failed PREPARE and EXECUTE runs again as them: only
    // where the server undid it whole.
    const bool inPlace =
        fuses && space != std::string::npos && TransactionalEngine(answer.substr(space + 1));
    // "0 -", with no engine found, gives kTriggerFree; a failed read gives kHasTriggers, which is
    // cached like any other kind.
    const TableKind kind = !fuses    ? kHasTriggers
                           : inPlace ? kTriggerFreeTransactional
                                     : kTriggerFree;
    triggerFree_[database + '\0' + table] = kind;
    return kind;
}

void CDestinationTables::Follow(std::string_view statement, bool preparedSingle) {
    if (lookedUp_ && !KeepsTables(statement) && !KeepsInsertTable(statement, preparedSingle))
        lookedUp_ = false;
    if (!triggerFree_.empty() && !KeepsTriggers(statement, preparedSingle))
        triggerFree_.clear();
}

bool CDestinationTables::KeepsInsertTable(std::string_view statement, bool preparedSingle) const {
    // A fragment's row statement and its PREPARE change no table; a USE changes which table a
    // name without its database stands for.
    if (statement == kFragmentExecute)
        return preparedSingle;
    const std::string_view word = StatementKeyword(statement);
    // Follow calls this only after a lookup, so the key has at least its zero byte and front() is
    // defined. A leading zero byte means the lookup used the session's current database, which a
    // USE changes.
    return AsciiEqualsNoCase(word, "PREPARE") ||
           (AsciiEqualsNoCase(word, "USE") && lookedUpTable_.front() != '\0');
}

bool CDestinationTables::TransactionalEngine(const std::string& engine) {
    if (transactionalEngines_.empty()) {
        std::string engines;
        if (session_.QuerySingleValue("SELECT GROUP_CONCAT(ENGINE) FROM "
                                      "information_schema.ENGINES WHERE TRANSACTIONS = 'YES'",
                                      engines) != kSessionOk)
            engines.clear();
        // The outer commas let find match whole names only. After a failed read this is ",,", no
        // longer empty, so the query is not repeated and no named engine matches.
        transactionalEngines_ = "," + engines + ",";
    }
    return transactionalEngines_.find("," + engine + ",") != std::string::npos;
}
