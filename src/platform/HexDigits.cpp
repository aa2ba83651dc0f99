/*
 * Writes bytes as hex text through the shared pair table and turns a single hex digit back into
 * its value, for example 'b' into 11.
 */
#include "platform/HexDigits.h"

std::string HexText(std::string_view bytes, HexCase hexCase) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        AppendHexByte(out, static_cast<unsigned char>(c), hexCase);
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
