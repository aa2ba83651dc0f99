#include "tasks/sinks/FragmentAssembly.h"

#include "platform/AsciiCase.h"

namespace {

constexpr std::string_view kAssemble = "SET @sql = CONCAT(";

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
    for (std::string_view known : {"IF", "CONVERT", "USING", "utf8mb4", "CHAR"}) {
        if (AsciiEqualsNoCase(word, known))
            return true;
    }
    return false;
}

}  // namespace

bool AssemblyOnlyReads(std::string_view statement) {
    if (statement.substr(0, kAssemble.size()) != kAssemble ||
        statement.find('\\') != std::string_view::npos)
        return false;
    const std::string_view text = statement.substr(kAssemble.size());
    int depth = 1;  // the CONCAT's own parenthesis
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth == 0)
            return false;  // something after the CONCAT
        if (c == '"' || c == '\'') {
            // A doubled quote stands for one and the string goes on.
            size_t end = i + 1;
            for (;; ++end) {
                end = text.find(c, end);
                if (end == std::string_view::npos)
                    return false;
                if (end + 1 >= text.size() || text[end + 1] != c)
                    break;
                ++end;
            }
            i = end;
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
    out.append(statement.substr(kAssemble.size()));
    return out;
}
