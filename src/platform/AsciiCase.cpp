/*
 * Folds ASCII letters one byte at a time, for copies and for comparisons alike; the bytes of a
 * multi-byte UTF-8 character stay as they are, so such characters match only when identical.
 */
#include "platform/AsciiCase.h"

std::string AsciiToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiToLowerChar(c);
    return out;
}

std::string AsciiToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiToUpperChar(c);
    return out;
}

bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiToUpperChar(a[i]) != AsciiToUpperChar(b[i]))
            return false;
    }
    return true;
}

bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool AsciiEndsWithNoCase(std::string_view text, std::string_view suffix) {
    // The size test must come first: for a text shorter than the suffix the subtraction would wrap
    // around.
    return text.size() >= suffix.size() &&
           AsciiEqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}
