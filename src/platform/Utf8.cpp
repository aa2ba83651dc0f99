/*
 * DecodeUtf8At is the one place that judges UTF-8 input, and the counting, cutting and UTF-16
 * functions step through text with it, so they agree on where each code point starts and on how
 * bad bytes count. It moves forward by at least one byte per call, which is what ends their loops.
 * AppendUtf8 is its counterpart for output.
 */
#include "platform/Utf8.h"

char32_t DecodeUtf8At(std::string_view text, size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t len;
    char32_t cp;
    // The smallest value that needs this length. The bytes C0 AF decode to 0x2F, below the 0x80
    // that two bytes require, so the overlong form is refused further down.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte with no lead before it (80 to BF), or F8 and above.
        ++pos;
        return kReplacementChar;
    }
    if (pos + len > text.size()) {
        ++pos;
        return kReplacementChar;
    }
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so a good character behind it is not lost: E2 41
            // gives U+FFFD and then "A".
            ++pos;
            return kReplacementChar;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacementChar;
    }
    pos += len;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementChar;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC, for example, splits into 2, 2 and 0x2C, and is written as E2 82 AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

size_t CountCodePoints(std::string_view text) {
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n)
        DecodeUtf8At(text, pos);
    return n;
}

std::string TakeCodePoints(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t n = 0; n < count && pos < text.size(); ++n)
        DecodeUtf8At(text, pos);
    // The original bytes are copied, so an invalid byte counts as one code point but is kept as it
    // is, not replaced.
    return std::string(text.substr(0, pos));
}

std::string LastCodePoints(std::string_view text, size_t count) {
    const size_t total = CountCodePoints(text);
    if (count >= total)
        return std::string(text);
    // Walks from the front, past the code points that are not wanted: of 5 with count 2, it skips
    // 3.
    size_t pos = 0;
    for (size_t n = 0; n < total - count; ++n)
        DecodeUtf8At(text, pos);
    return std::string(text.substr(pos));
}

std::string Utf8ToUtf16LE(std::string_view text) {
    std::string out;
    // Enough for any input: one byte becomes at most two, and a four-byte sequence becomes four.
    out.reserve(text.size() * 2);
    auto put = [&out](char16_t u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = DecodeUtf8At(text, pos);
        if (cp >= 0x10000) {
            // Leaves 20 bits, ten for each surrogate. U+1F600 becomes 0xF600, whose halves 0x3D
            // and 0x200 give D83D DE00.
            cp -= 0x10000;
            put(char16_t(0xD800 | (cp >> 10)));
            put(char16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }
    return out;
}

std::string Utf16LEToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const size_t units = bytes.size() / 2;
    auto unit = [&bytes](size_t i) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the
        // other half.
        return char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a high surrogate without its low one too; the unit after it is not consumed
        // and is judged on its own in the next round.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacementChar : char32_t(u));
    }
    return out;
}

size_t CountUtf16Units(std::string_view text) {
    size_t n = 0;
    for (size_t pos = 0; pos < text.size();)
        n += DecodeUtf8At(text, pos) >= 0x10000 ? 2 : 1;
    return n;
}
