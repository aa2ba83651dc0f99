#pragma once
// Hexadecimal digits of bytes: one table for every writer of hex text (hex literals, digests,
// escapes of names, percent-encoding, the byte references of the data files) and the value of
// a digit for the readers.
// Thread safety: constants and pure functions.
#include <array>
#include <string>
#include <string_view>

enum class HexCase { kUpper, kLower };

namespace hexdigits_detail {
constexpr std::array<char, 512> MakePairs(const char (&digits)[17]) {
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[2 * b] = digits[b >> 4];
        pairs[2 * b + 1] = digits[b & 0x0F];
    }
    return pairs;
}
}  // namespace hexdigits_detail

// The two digits of every byte value side by side: those of byte b at [2 * b] and [2 * b + 1].
inline constexpr std::array<char, 512> kUpperHexPairs =
    hexdigits_detail::MakePairs("0123456789ABCDEF");
inline constexpr std::array<char, 512> kLowerHexPairs =
    hexdigits_detail::MakePairs("0123456789abcdef");

// Appends the two digits of the byte `b`.
inline void AppendHexByte(std::string& out, unsigned char b, HexCase hexCase = HexCase::kUpper) {
    out.append(&(hexCase == HexCase::kUpper ? kUpperHexPairs : kLowerHexPairs)[2 * b], 2);
}

// The digits of `bytes`, two a byte.
std::string HexText(std::string_view bytes, HexCase hexCase = HexCase::kUpper);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);
