/*
 * Converts between raw bytes and Base64 text through one 64-character alphabet. Encoding takes
 * three bytes at a time and pads the remainder, while decoding gathers six bits per digit and
 * emits a byte whenever eight are held.
 */
#include "model/Base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 digit; -1 for anything else.
int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

void AppendBase64(const unsigned char* bytes, size_t size, std::string& out) {
    const size_t start = out.size();
    // Four characters per started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8, and 0 bytes
    // add nothing. Resizing may move the buffer, so the write pointer is taken afterwards.
    out.resize(start + (size + 2) / 3 * 4);
    char* p = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v =
            (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    if (i < size) {
        // One leftover byte 0x4D ("M") yields digits 19 and 16, "TQ=="; two leftover bytes "Ma"
        // yield "TWE=".
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
}

bool DecodeBase64(std::string_view text, std::string& out, size_t limit) {
    out.clear();
    uint32_t bits = 0;
    int held = 0;
    bool padded = false;
    for (char c : text) {
        if (limit != 0 && out.size() >= limit)
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = DigitValue(c);
        // A digit after '=' fails here, while blanks and further '=' still pass.
        if (value < 0 || padded)
            return false;
        bits = (bits << 6) | uint32_t(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    if (limit != 0 && out.size() > limit)
        out.resize(limit);
    return true;
}
