/*
 * Turns names and bytes into SQL text and reads such text back. The Take functions move the front
 * of the caller's view past what they matched, so successive calls can work through one statement.
 * Names are quoted without a connection, while string values need one, because escaping depends on
 * its character set.
 */
#include "engine/session/SqlQuoting.h"
#include "platform/HexDigits.h"

#include <mysql.h>

std::string QuoteIdentifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '`';
    for (char c : name) {
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
    return out;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool AppendHexDigits(std::string_view digits, std::string& bytes) {
    if (digits.size() % 2 != 0)
        return false;
    const size_t before = bytes.size();
    bytes.reserve(before + digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = HexDigitValue(digits[i]), low = HexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) {
            // Drops the bytes already added from earlier pairs, so the caller never sees half a
            // value.
            bytes.resize(before);
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

bool TakeQuotedIdentifier(std::string_view& text, std::string& name) {
    if (text.empty() || text.front() != '`')
        return false;
    name.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '`') {
            name += text[i];
            continue;
        }
        // A doubled backquote is part of the name and a single one ends it.
        if (i + 1 < text.size() && text[i + 1] == '`') {
            name += '`';
            ++i;
            continue;
        }
        text.remove_prefix(i + 1);
        return !name.empty();
    }
    return false;
}

std::string QuoteIdentifierIf(std::string_view name, bool quote) {
    return quote ? QuoteIdentifier(name) : std::string(name);
}

std::string EscapeString(MYSQL* connection, std::string_view value) {
    // Room for every byte escaped to two, plus the terminating zero the library writes: 4 bytes
    // need 9.
    std::string out(value.size() * 2 + 1, '\0');
    const unsigned long n =
        mysql_real_escape_string(connection, out.data(), value.data(), value.size());
    out.resize(n);
    return out;
}

std::string QuoteString(MYSQL* connection, std::string_view value) {
    // Escaped in place behind the opening apostrophe: one buffer, no temporary.
    std::string out(value.size() * 2 + 2, '\0');
    out[0] = '\'';
    const unsigned long n =
        mysql_real_escape_string(connection, out.data() + 1, value.data(), value.size());
    // Keeps the apostrophe and the n escaped bytes and cuts the terminating zero, so the closing
    // apostrophe follows the text directly.
    out.resize(n + 1);
    out.push_back('\'');
    return out;
}

std::string HexLiteral(std::string_view bytes) {
    if (bytes.empty())
        return "''";
    return "0x" + HexText(bytes);
}
