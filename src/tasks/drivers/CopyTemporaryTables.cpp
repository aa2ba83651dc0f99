#include "tasks/drivers/CopyTemporaryTables.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/TaskScripts.h"

namespace {

constexpr std::string_view kPseudoThreadId = "SET @@session.pseudo_thread_id=";

// The first `count` words of `statement`, upper case: comments are passed over, the text of a
// versioned comment (/*!40005 TEMPORARY */, as the server writes the drop of a session's tables)
// counts as code.
std::vector<std::string> LeadingWords(std::string_view statement, size_t count) {
    std::vector<std::string> words;
    std::string word;
    size_t i = 0;
    auto endWord = [&] {
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    };
    while (i < statement.size() && words.size() < count) {
        const char c = statement[i];
        if (statement.compare(i, 2, "/*") == 0) {
            endWord();
            size_t at = i + 2;
            if (at < statement.size() && statement[at] == 'M')
                ++at;
            if (at < statement.size() && statement[at] == '!') {
                i = at + 1;
                while (i < statement.size() &&
                       std::isdigit(static_cast<unsigned char>(statement[i])))
                    ++i;
                continue;
            }
            const size_t close = statement.find("*/", i + 2);
            i = close == std::string_view::npos ? statement.size() : close + 2;
            continue;
        }
        if (statement.compare(i, 2, "*/") == 0) {
            endWord();
            i += 2;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        endWord();
        // Words end at anything else; a name or a value ends the statement's opening.
        if (!std::isspace(static_cast<unsigned char>(c)))
            break;
        ++i;
    }
    endWord();
    return words;
}

bool CreatesTemporaryTable(std::string_view statement) {
    const std::vector<std::string> w = LeadingWords(statement, 5);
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
    while (!statement.empty() && (statement.back() == '\n' || statement.back() == '\r' ||
                                  statement.back() == ';' || statement.back() == ' '))
        statement.remove_suffix(1);
    if (statement.compare(0, kPseudoThreadId.size(), kPseudoThreadId) == 0) {
        session_ = std::string(statement.substr(kPseudoThreadId.size()));
        return;
    }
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
        if (!keeps_ || keeps_(database, object))
            open_.try_emplace({session_, database, object}, created_++);
        return;
    }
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
