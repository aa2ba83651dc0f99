#include "tasks/sinks/FragmentAssembly.h"

#include "engine/session/FragmentStatements.h"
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

}  // namespace

bool AssemblyOnlyReads(std::string_view statement) {
    if (statement.substr(0, kFragmentAssembly.size()) != kFragmentAssembly ||
        statement.find('\\') != std::string_view::npos)
        return false;
    const std::string_view text = statement.substr(kFragmentAssembly.size());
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
        } else if (c != ',' && c != ' ') {
            return false;
        }
    }
    return depth == 0;
}

std::string PrepareFromAssembly(std::string_view statement) {
    std::string out = "PREPARE WEXLARRUN FROM CONCAT(";
    out.append(statement.substr(kFragmentAssembly.size()));
    return out;
}
