/*
 * Recognises row INSERT and REPLACE texts and checks that their rows hold nothing but literals.
 * SplitInsertRows cuts a statement into its head and its rows without looking inside the rows;
 * RowsOfLiterals then walks those rows with one index, which the literal and quote skippers move
 * forward. No state outlives a call, and a text that does not fit the expected form gives false.
 */
#include "tasks/sinks/InsertRows.h"

#include <cstring>

#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches the exact letter case and leaves `s` as it was on a mismatch, so callers can try one
// word after another.
bool Skip(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) != word)
        return false;
    s.remove_prefix(word.size());
    return true;
}

}  // namespace

// `i` must be in range and stand on the opening quote, which decides the closing one. Without an
// end, `i` is left at s.size().
bool SkipQuotedString(std::string_view s, size_t& i) {
    const char quote = s[i];
    // From quote to quote, looking for a backslash only between them: the texts are long.
    for (++i; i < s.size();) {
        const size_t close = s.find(quote, i);
        if (close == std::string_view::npos)
            break;
        if (const void* escape = std::memchr(s.data() + i, '\\', close - i); escape != nullptr) {
            // Steps over the backslash and the byte it escapes, which may be the quote just found:
            // in 'a\'b' the first find gives 3, the backslash at 2 moves `i` to 4, and the next
            // find gives the real end at 5.
            i = static_cast<size_t>(static_cast<const char*>(escape) - s.data()) + 2;
            continue;
        }
        i = close + 1;
        if (i < s.size() && s[i] == quote) {
            ++i;  // a doubled quote stands for one
            continue;
        }
        return true;
    }
    i = s.size();
    return false;
}

namespace {

// One literal at s[i]; `integer` tells whether it was a non-zero integer.
bool SkipLiteral(std::string_view s, size_t& i, bool& integer) {
    integer = false;
    const char c = s[i];
    if (c == '\'' || c == '"')
        return SkipQuotedString(s, i);
    if ((c == 'x' || c == 'X' || c == 'b' || c == 'B') && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        return SkipQuotedString(s, i);
    }
    // A string of bytes, as a fragment writes the values of string columns.
    if (constexpr std::string_view kBinary = "_binary'"; s.substr(i, kBinary.size()) == kBinary) {
        // kBinary ends with the quote, so one less than its length leaves `i` on that quote.
        i += kBinary.size() - 1;
        return SkipQuotedString(s, i);
    }
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
        const size_t start = i;
        bool nonZero = false, digitsOnly = true;
        if (c == '-' || c == '+')
            ++i;
        const size_t digits = i;
        // Letters are taken too, so 0x1F and 1e-5 each pass as one literal; a sign inside counts
        // only right after an e, so 1-5 stops at the minus.
        for (; i < s.size() && (IsDigit(s[i]) || IsLetter(s[i]) || s[i] == '.' ||
                                ((s[i] == '-' || s[i] == '+') && (s[i - 1] | 0x20) == 'e'));
             ++i) {
            digitsOnly = digitsOnly && IsDigit(s[i]);
            nonZero = nonZero || (s[i] >= '1' && s[i] <= '9');
        }
        // True for -12, but not for 0, 1.0 or 0x1F.
        integer = digitsOnly && nonZero && i > digits;
        return i > start && (i > digits);
    }
    if (IsLetter(c)) {
        const size_t start = i;
        while (i < s.size() && IsLetter(s[i]))
            ++i;
        // The whole run of letters is compared, so NULLIF is not taken for NULL.
        const std::string_view word = s.substr(start, i - start);
        return AsciiEqualsNoCase(word, "NULL") || AsciiEqualsNoCase(word, "TRUE") ||
               AsciiEqualsNoCase(word, "FALSE");
    }
    return false;
}

}  // namespace

bool SplitInsertRows(std::string_view statement, CInsertRows& out) {
    std::string_view s = statement;
    if (!Skip(s, "INSERT ") && !Skip(s, "REPLACE "))
        return false;
    Skip(s, "IGNORE ");
    if (!Skip(s, "INTO "))
        return false;
    std::string first;
    if (!TakeQuotedIdentifier(s, first))
        return false;
    // From here on `out` is changed even when the result is false.
    out.Database.clear();
    out.Table = std::move(first);
    if (Skip(s, ".")) {
        out.Database = std::move(out.Table);
        if (!TakeQuotedIdentifier(s, out.Table))
            return false;
    }
    // "VALUES (" as a backup writes it, "VALUE(" as a fragment's row statement does.
    if ((!Skip(s, " VALUES ") && !Skip(s, " VALUE")) || s.empty() || s.front() != '(')
        return false;
    // Head and Rows are views into `statement` and are valid only as long as its text.
    out.Head = statement.substr(0, statement.size() - s.size());
    out.Rows = s;
    return true;
}

bool RowsOfLiterals(std::string_view s, int explicitField) {
    size_t i = 0;
    for (;;) {
        // One row.
        if (i >= s.size() || s[i] != '(')
            return false;
        ++i;
        for (int field = 0;; ++field) {
            while (i < s.size() && IsSpace(s[i]))
                ++i;
            if (i >= s.size())
                return false;
            bool integer = false;
            if (!SkipLiteral(s, i, integer))
                return false;
            if (field == explicitField && !integer)
                return false;
            while (i < s.size() && IsSpace(s[i]))
                ++i;
            if (i >= s.size())
                return false;
            if (s[i] == ',') {
                ++i;
                continue;
            }
            if (s[i] != ')')
                return false;
            ++i;
            // The row ended before the required position: (5,6) has last field 1, so explicitField
            // 2 fails.
            if (explicitField > field)
                return false;
            break;
        }
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        // The text may end only after a closed row, so a trailing comma or an empty text fails at
        // the top of the loop.
        if (i == s.size())
            return true;
        if (s[i] != ',')
            return false;
        ++i;
        while (i < s.size() && IsSpace(s[i]))
            ++i;
    }
}
