/*
 * Converts between UTF-8 and two single-byte code pages, each described by a table of the code
 * points for bytes 0x80-0xFF; lower bytes are ASCII in both. Decoding indexes the table directly,
 * while encoding searches a hash map made by inverting that same table, so the two directions
 * cannot drift apart. The public functions only choose the table for the shared loops.
 */
#include "platform/CodePages.h"

#include <array>
#include <unordered_map>

#include "platform/Utf8.h"

namespace {

// Upper halves (bytes 0x80-0xFF) of the two code pages.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<char16_t, 128> MakeCp1252High() {
    std::array<char16_t, 128> t{};
    constexpr char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i)
        t[i] = k80[i];
    // From 0xA0 up a byte equals its code point, so no list is needed: index 0x69, byte 0xE9, gets
    // 0x00E9.
    for (int i = 32; i < 128; ++i)
        t[i] = char16_t(0x80 + i);
    return t;
}
constexpr std::array<char16_t, 128> kCp1252High = MakeCp1252High();

std::string BytesToUtf8(std::string_view bytes, const std::array<char16_t, 128>& high) {
    std::string out;
    // Only a starting size: a high byte takes two or three bytes in UTF-8, so text full of them
    // still makes the string grow.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            AppendUtf8(out, high[b - 0x80]);
    }
    return out;
}

using ReverseTable = std::unordered_map<char32_t, char>;

ReverseTable MakeReverse(const std::array<char16_t, 128>& high) {
    ReverseTable r;
    // The index plus 0x80 is the byte: 0x00E9 stands at index 2 of the 437 table, so it maps back
    // to 0x82.
    for (int i = 0; i < 128; ++i)
        r.emplace(high[i], char(0x80 + i));
    return r;
}

std::string Utf8ToBytes(std::string_view text, const ReverseTable& reverse) {
    std::string out;
    out.reserve(text.size());
    // The loop has no step of its own: DecodeUtf8At must move pos forward, on invalid input too,
    // or this would never end.
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = DecodeUtf8At(text, pos);
        if (cp < 0x80) {
            out += char(cp);
            continue;
        }
        const auto it = reverse.find(cp);
        out += it == reverse.end() ? '?' : it->second;
    }
    return out;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
    return BytesToUtf8(bytes, kCp437High);
}

std::string Utf8ToCp437(std::string_view text) {
    // Built at the first call; C++ runs this initialisation once even when threads arrive
    // together, and afterwards the map is only read.
    static const ReverseTable reverse = MakeReverse(kCp437High);
    return Utf8ToBytes(text, reverse);
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    return BytesToUtf8(bytes, kCp1252High);
}

std::string Utf8ToCp1252(std::string_view text) {
    static const ReverseTable reverse = MakeReverse(kCp1252High);
    return Utf8ToBytes(text, reverse);
}
