#pragma once
// Letter case without locale: only A-Z and a-z change, so results never depend on what
// setlocale the user interface made. Thread safety: pure functions.
#include <string>
#include <string_view>

inline char AsciiToLowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline char AsciiToUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string AsciiToLower(std::string_view text);
std::string AsciiToUpper(std::string_view text);
bool AsciiEqualsNoCase(std::string_view a, std::string_view b);
// True when text starts with prefix, ignoring ASCII case.
bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix);
// True when text ends with suffix, ignoring ASCII case.
bool AsciiEndsWithNoCase(std::string_view text, std::string_view suffix);
