#include "tasks/sinks/FragmentAssembly.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"
#include "tasks/sinks/InsertRows.h"

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigits(std::string_view word) {
    return word.find_first_not_of("0123456789") == std::string_view::npos;
}

// A number, a hexadecimal literal or one of the words an assembly may use.
bool ReadingWord(std::string_view word) {
    if (IsDigits(word))
        return true;
    if (word.size() > 2 && word[0] == '0' && word[1] == 'x')
        return word.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string_view::npos;
    for (std::string_view known : {"IF", "CONVERT", "USING", "utf8mb4", "CHAR", "NULL"}) {
        if (AsciiEqualsNoCase(word, known))
            return true;
    }
    return false;
}

// Printable ASCII, line ends and tabs, and no ';'. Read eight bytes at a time where none of
// them needs a closer look (a high bit, a control byte, a ';'): statements are long.
bool PlainAsciiStatement(std::string_view s) {
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x80 && c != ';') || c == '\n' || c == '\r' || c == '\t';
    };
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        const uint64_t semicolons = word ^ (kOnes * ';');
        const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
        const bool semicolon = ((semicolons - kOnes) & ~semicolons & kHighs) != 0;
        if ((word & kHighs) == 0 && !control && !semicolon)
            continue;
        if (!std::all_of(s.data() + i, s.data() + i + 8, plain))
            return false;
    }
    return std::all_of(s.data() + i, s.data() + s.size(), plain);
}

// Appends the value of `quoted`, a whole quoted string without backslashes: a doubled quote
// stands for one.
void AppendUnquoted(std::string_view quoted, std::string& value) {
    const char quote = quoted.front();
    const size_t last = quoted.size() - 1;  // the closing quote
    value.reserve(value.size() + last - 1);
    for (size_t at = 1; at < last;) {
        const size_t next = std::min(quoted.find(quote, at), last);
        value.append(quoted.substr(at, next - at));
        if (next < last)
            value += quote;
        at = next + 2;
    }
}

}  // namespace

bool AssemblyOnlyReads(std::string_view statement) {
    if (!IsFragmentAssembly(statement) || statement.find('\\') != std::string_view::npos)
        return false;
    const std::string_view text = FragmentAssemblyArguments(statement);
    int depth = 1;  // the CONCAT's own parenthesis
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth == 0)
            return false;  // something after the CONCAT
        if (c == '"' || c == '\'') {
            if (!SkipQuotedString(text, i))
                return false;
            --i;  // the loop moves past the closing quote
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '@' || IsWordChar(c)) {
            size_t end = i + 1;
            while (end < text.size() && IsWordChar(text[end]))
                ++end;
            if (c == '@' ? end == i + 1 : !ReadingWord(text.substr(i, end - i)))
                return false;
            i = end - 1;
        } else if (c != ',' && c != ' ' && c != '=') {
            return false;  // '=' compares: no ':' makes it an assignment
        }
    }
    return depth == 0;
}

std::string PrepareFromAssembly(std::string_view statement) {
    std::string out(kFragmentPrepareFrom);
    out += "CONCAT(";
    out.append(FragmentAssemblyArguments(statement));
    return out;
}

bool SplitAssembly(std::string_view statement, std::vector<CAssemblyPiece>& pieces) {
    pieces.clear();
    if (!AssemblyOnlyReads(statement))
        return false;
    const std::string_view text = FragmentAssemblyArguments(statement);
    int depth = 0;
    size_t start = 0;
    // The quoted string that opens the argument being read, if it does: [quoteFrom, quoteTo).
    size_t quoteFrom = std::string_view::npos, quoteTo = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t open = i;
            SkipQuotedString(text, i);  // ends: AssemblyOnlyReads saw it
            if (text.find_first_not_of(' ', start) == open) {
                quoteFrom = open;
                quoteTo = i;
            }
            --i;
            continue;
        }
        if (c == '(' || (c == ')' && depth > 0)) {
            depth += c == '(' ? 1 : -1;
            continue;
        }
        // An argument ends at a ',' between arguments or at the ')' that closes the CONCAT.
        if (c != ')' && (c != ',' || depth != 0))
            continue;
        size_t from = start, to = i;
        while (from < to && text[from] == ' ')
            ++from;
        while (to > from && text[to - 1] == ' ')
            --to;
        if (from == to)
            return false;
        CAssemblyPiece piece;
        if (from == quoteFrom && to == quoteTo) {
            // Quoted text: no backslash in it (AssemblyOnlyReads).
            piece.Text = true;
            AppendUnquoted(text.substr(from, to - from), piece.Value);
        } else {
            piece.Value = text.substr(from, to - from);
        }
        pieces.push_back(std::move(piece));
        start = i + 1;
        quoteFrom = std::string_view::npos;
    }
    return !pieces.empty();
}

namespace {

// The value of the quoted text at the start of `text` (backslashes refused), and `text` moved
// past it.
bool TakeQuotedText(std::string_view& text, std::string& value) {
    if (text.empty() || (text.front() != '"' && text.front() != '\''))
        return false;
    size_t end = 0;
    const std::string_view quoted = text;
    if (!SkipQuotedString(quoted, end) ||
        quoted.substr(0, end).find('\\') != std::string_view::npos)
        return false;
    value.clear();
    AppendUnquoted(quoted.substr(0, end), value);
    text.remove_prefix(end);
    return true;
}

}  // namespace

bool SplitChoice(std::string_view expression, std::string& variable, std::string& whenTrue,
                 std::string& whenFalse) {
    if (!TakePrefix(expression, "IF(@"))
        return false;
    size_t end = 0;
    while (end < expression.size() && IsWordChar(expression[end]))
        ++end;
    if (end == 0)
        return false;
    variable = "@" + std::string(expression.substr(0, end));
    expression.remove_prefix(end);
    return TakePrefix(expression, ",") && TakeQuotedText(expression, whenTrue) &&
           TakePrefix(expression, ",") && TakeQuotedText(expression, whenFalse) &&
           expression == ")";
}

std::string AssembledStatement(const std::vector<CAssemblyPiece>& pieces,
                               const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (const CAssemblyPiece& piece : pieces) {
        if (piece.Text) {
            out += piece.Value;
        } else {
            if (next == values.size())
                return {};
            out += values[next++];
        }
    }
    if (next != values.size())
        return {};
    const auto trimEnd = [&out] {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
    };
    trimEnd();
    if (!out.empty() && out.back() == ';')
        out.pop_back();
    trimEnd();
    return PlainAsciiStatement(out) ? out : std::string();
}
