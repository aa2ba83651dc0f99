#include "engine/binlog/BinlogTemporaryTables.h"

#include <vector>

#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"

namespace {

// CREATE [OR REPLACE] TEMPORARY TABLE, behind comments and version-comment markers.
bool CreatesTemporaryTable(const std::vector<std::string>& w) {
    if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "TEMPORARY" && w[2] == "TABLE")
        return true;
    return w.size() >= 5 && w[0] == "CREATE" && w[1] == "OR" && w[2] == "REPLACE" &&
           w[3] == "TEMPORARY" && w[4] == "TABLE";
}

}  // namespace

void CBinlogTemporaryTables::Note(const std::string& query, const std::string& database,
                                  uint32_t threadId) {
    // Most statements open and close nothing: a look at their first word does.
    const std::string_view word = StatementKeyword(query);
    auto is = [word](std::string_view w) {
        if (word.size() != w.size())
            return false;
        for (size_t i = 0; i < w.size(); ++i) {
            if ((word[i] | 0x20) != (w[i] | 0x20))
                return false;
        }
        return true;
    };
    const bool create = is("create");
    const bool drop = is("drop");
    const bool moves = is("alter") || is("rename");
    if (!create && !drop && !(moves && Any()))
        return;
    if (create && !CreatesTemporaryTable(LeadingCodeWords(query, 5)))
        return;
    int32_t kind = kStatementOther;
    std::string object, named;
    classifier_.ResetObjectTree();
    if (!database.empty())
        classifier_.ClassifyStatement(kind, object, "USE " + QuoteIdentifier(database), named);
    kind = kStatementOther;
    object.clear();
    named.clear();
    if (classifier_.ClassifyStatement(kind, object, query, named) != kClassifyDone ||
        kind != kObjectTable)
        return;
    if (create) {
        if (!object.empty())
            Open(named, object, threadId);
        return;
    }
    if (drop) {
        Close(named, object, threadId);
        for (const CNamedTable& t : classifier_.NamedTables)
            Close(t.Database, t.Table, threadId);
        return;
    }
    // A rename of a temporary table (ALTER TABLE ... RENAME, RENAME TABLE a TO b, ...).
    for (const CNamedTable& t : classifier_.NamedTables) {
        if (!t.NewTable.empty() && !t.Exchange && Close(t.Database, t.Table, threadId))
            Open(t.NewDatabase, t.NewTable, threadId);
    }
}

bool CBinlogTemporaryTables::Shadows(const std::string& database, const std::string& table) const {
    const auto next = open_.lower_bound({database, table, 0});
    return next != open_.end() && std::get<0>(*next) == database && std::get<1>(*next) == table;
}

void CBinlogTemporaryTables::Open(const std::string& database, const std::string& table,
                                  uint32_t threadId) {
    open_.emplace(database, table, threadId);
}

bool CBinlogTemporaryTables::Close(const std::string& database, const std::string& table,
                                   uint32_t threadId) {
    return open_.erase({database, table, threadId}) != 0;
}
