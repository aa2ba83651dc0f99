#include "engine/binlog/BinlogTemporaryTables.h"

#include <vector>

#include "engine/sql/SqlScanner.h"

namespace {

// The first words of the statement that runs in `query` (up to `count`, upper case), behind
// comments, version-comment markers and a SET STATEMENT ... FOR.
std::vector<std::string> LeadingWords(const std::string& query, size_t count,
                                      const CSqlReading& reading) {
    // Keywords are ASCII in every character set a client may use: the text is read as it is.
    CSqlReading keywords = reading;
    keywords.Charset.clear();
    return LeadingCodeWords(std::string_view(query).substr(StatementStart(query, keywords)), count);
}

// CREATE [OR REPLACE] TEMPORARY TABLE.
bool CreatesTemporaryTable(const std::vector<std::string>& w) {
    if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "TEMPORARY" && w[2] == "TABLE")
        return true;
    return w.size() >= 5 && w[0] == "CREATE" && w[1] == "OR" && w[2] == "REPLACE" &&
           w[3] == "TEMPORARY" && w[4] == "TABLE";
}

}  // namespace

void CBinlogTemporaryTables::Note(const std::string& query, const std::string& database,
                                  uint32_t threadId, const CSqlReading& reading) {
    const std::vector<std::string> words = LeadingWords(query, 5, reading);
    if (words.empty())
        return;
    const bool create = words[0] == "CREATE";
    const bool drop = words[0] == "DROP";
    const bool moves = words[0] == "ALTER" || words[0] == "RENAME";
    if (!(create && CreatesTemporaryTable(words)) && !((drop || moves) && Any()))
        return;
    int32_t kind = kStatementOther;
    std::string object, named;
    if (classifier_.ClassifyLoggedStatement(kind, object, query, named, database, reading) !=
            kClassifyDone ||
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
