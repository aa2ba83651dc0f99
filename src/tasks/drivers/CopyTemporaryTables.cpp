/*
 * Keeps a map of the temporary tables that a stream of statements has created and not yet dropped,
 * and reports what is left. Take must get the statements in the order they run, because the
 * session id and the parser's current database carry over from one to the next.
 * LogOpenTemporaryTables belongs after the last statement, when whatever is still in the map is
 * open.
 */
#include "tasks/drivers/CopyTemporaryTables.h"

#include <algorithm>
#include <utility>

#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/TaskScripts.h"

namespace {

// A plain CREATE TABLE gives false and is never tracked. Five words are needed for the longer
// form, CREATE OR REPLACE TEMPORARY TABLE.
bool CreatesTemporaryTable(std::string_view statement) {
    const std::vector<std::string> w = LeadingCodeWords(statement, 5);
    if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "TEMPORARY" && w[2] == "TABLE")
        return true;
    return w.size() >= 5 && w[0] == "CREATE" && w[1] == "OR" && w[2] == "REPLACE" &&
           w[3] == "TEMPORARY" && w[4] == "TABLE";
}

}  // namespace

CCopyTemporaryTables::CCopyTemporaryTables(
    std::function<bool(const std::string& database, const std::string& table)> keeps)
    : keeps_(std::move(keeps)) {}

void CCopyTemporaryTables::Take(std::string_view statement) {
    // Without this trim the terminator would become part of the session id: "12;" and "12" would
    // be two sessions, and a drop would miss its table.
    while (!statement.empty() && (statement.back() == '\n' || statement.back() == '\r' ||
                                  statement.back() == ';' || statement.back() == ' '))
        statement.remove_suffix(1);
    if (statement.compare(0, kFragmentPseudoThreadId.size(), kFragmentPseudoThreadId) == 0) {
        session_ = std::string(statement.substr(kFragmentPseudoThreadId.size()));
        return;
    }
    // The keyword test keeps the parser away from statements that cannot change the state. USE
    // passes through although no branch below handles it: its effect is the database the parser
    // remembers.
    const std::string_view word = StatementKeyword(statement);
    const bool use = EqualsNoCase(word, "use");
    const bool create = EqualsNoCase(word, "create") && CreatesTemporaryTable(statement);
    const bool drop = EqualsNoCase(word, "drop");
    if (!use && !create && !drop)
        return;
    int32_t kind = kStatementOther;
    std::string object, database;
    if (parser_.ClassifyStatement(kind, object, statement, database) != kClassifyDone)
        return;
    if (create && kind == kObjectTable && !object.empty()) {
        // A repeated create keeps its first number, yet still uses one up: A, B, A, C gives A 0, B
        // 1, C 3. Gaps do no harm, since only the order counts.
        if (!keeps_ || keeps_(database, object))
            open_.try_emplace({session_, database, object}, created_++);
        return;
    }
    // Erasing a key that is not there does nothing, so drops of ordinary tables and names erased
    // twice are harmless. The session is part of the key: a drop in one session leaves another's
    // table of the same name open.
    if (drop && kind == kObjectTable) {
        for (const CNamedTable& t : parser_.NamedTables)
            open_.erase({session_, t.Database, t.Table});
        open_.erase({session_, database, object});
    }
}

std::vector<std::string> CCopyTemporaryTables::Open() const {
    std::vector<std::pair<size_t, std::string>> ordered;
    for (const auto& [key, order] : open_) {
        const auto& [session, database, table] = key;
        ordered.emplace_back(order, QuoteIdentifier(database) + "." + QuoteIdentifier(table) +
                                        " (session " + session + ")");
    }
    // The map iterates by session, database and table, so the creation order has to be restored.
    // The numbers are unique, and the name never decides.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> names;
    for (auto& [order, name] : ordered)
        names.push_back(std::move(name));
    return names;
}

void LogOpenTemporaryTables(CDriverRun& run, const CCopyTemporaryTables& tables) {
    for (const std::string& table : tables.Open()) {
        run.Error(FormatRunLog(
            "The temporary table %s is still open on the source at the end of this run. The "
            "copy replays each run in a session of its own: the statements that use the table "
            "in a later run cannot be replayed (they fail with error 1146), and what they "
            "change is not copied. A new full copy brings it in.",
            {table}));
    }
}
