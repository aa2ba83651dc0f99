/*
 * Decides from a column's Extra text whether the server computes the column, once in C++ and once
 * as SQL text; both loop over the same word list, so a word added there reaches both.
 */
#include "engine/session/GeneratedColumns.h"

#include <array>

#include "platform/AsciiCase.h"

namespace {

// Words of the Extra text that only generated columns carry (upper case, as servers write
// them).
constexpr std::array<std::string_view, 3> kGeneratedWords = {"VIRTUAL", "STORED GENERATED",
                                                             "PERSISTENT"};

}  // namespace

bool IsGeneratedColumnExtra(std::string_view extra) {
    const std::string upper = AsciiToUpper(extra);
    // "DEFAULT_GENERATED" contains none of these words, so a column with an expression default
    // answers false.
    for (std::string_view word : kGeneratedWords) {
        if (upper.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string GeneratedColumnCondition() {
    std::string condition = "(";
    for (std::string_view word : kGeneratedWords) {
        if (condition.size() > 1)
            condition += " OR ";
        condition += "UPPER(`extra`) LIKE '%";
        condition += word;
        condition += "%'";
    }
    return condition + ")";
}
