/*
 * Classifies a statement by matching its opening keyword against short fixed lists; only the
 * database check reads on to a second keyword.
 */
#include "engine/sql/StatementKinds.h"

#include <algorithm>

#include "engine/sql/SqlScanner.h"
#include "platform/AsciiCase.h"

bool KeywordIsOneOf(std::string_view word, std::initializer_list<std::string_view> kinds) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [word](std::string_view kind) { return AsciiEqualsNoCase(word, kind); });
}

bool IsSessionOrTransactionKeyword(std::string_view keyword) {
    return KeywordIsOneOf(
        keyword, {"SET", "BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "XA"});
}

bool IsDatabaseCreateOrDrop(std::string_view statement, std::string_view keyword) {
    if (!KeywordIsOneOf(keyword, {"CREATE", "DROP"}))
        return false;
    // `keyword` must point into `statement`'s own characters, not a copy: the pointer difference
    // gives where it ends, offset 4 for "DROP DATABASE d".
    const std::string_view rest =
        statement.substr(keyword.data() + keyword.size() - statement.data());
    return KeywordIsOneOf(StatementKeyword(rest), {"DATABASE", "SCHEMA"});
}
