/*
 * Checks the conversions between UTF-8, the two code pages and UTF-16LE, then the ASCII-only case
 * functions. Round trips show that nothing is lost, and fixed byte strings catch errors that two
 * opposite conversions would cancel out.
 */
#include <gtest/gtest.h>

#include "platform/AsciiCase.h"
#include "platform/CodePages.h"
#include "platform/Utf8.h"

TEST(CodePages, EveryByteSurvivesCp437RoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string utf8 = Cp437ToUtf8(all);
    EXPECT_EQ(CountCodePoints(utf8), 256u);
    EXPECT_EQ(Utf8ToCp437(utf8), all);
}

// Code page 1252 leaves a few byte values unassigned; these must survive the round trip too.
TEST(CodePages, EveryByteSurvivesCp1252RoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(CodePages, KnownMappings) {
    EXPECT_EQ(Cp437ToUtf8("\x80"), "\xC3\x87");       // U+00C7
    EXPECT_EQ(Cp437ToUtf8("\xE1"), "\xC3\x9F");       // U+00DF
    EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), "?");      // the euro sign is not in 437
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign is 0x80 in 1252
    EXPECT_EQ(Utf8ToCp1252("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9");
}

TEST(Utf8, Utf16LERoundTripIncludingSurrogatePairs) {
    const std::string text = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A é 中 😀
    const std::string utf16 = Utf8ToUtf16LE(text);
    // The explicit length of 10 keeps the embedded zero bytes. The last code point, U+1F600, takes
    // the pair D83D DE00, so four code points make five units.
    EXPECT_EQ(utf16, std::string("A\0\xE9\0\x2D\x4E\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(Utf16LEToUtf8(utf16), text);
    EXPECT_EQ(CountUtf16Units(text), 5u);
    EXPECT_EQ(CountCodePoints(text), 4u);
}

TEST(Utf8, InvalidInputNeverReadsPastTheEnd) {
    EXPECT_EQ(CountCodePoints("\xF0\x9F"), 2u);  // truncated sequence: one unit per byte
    EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // lone surrogate
    EXPECT_EQ(TakeCodePoints("a\xC3\xA9z", 2), "a\xC3\xA9");
    // Counting back must step over the whole two-byte sequence, not split it.
    EXPECT_EQ(LastCodePoints("a\xC3\xA9z", 2), "\xC3\xA9z");
}

TEST(AsciiCase, IgnoresNonAsciiLetters) {
    EXPECT_EQ(AsciiToLower("UTF8 \xC3\x89"), "utf8 \xC3\x89");
    EXPECT_TRUE(AsciiEqualsNoCase("Utf8", "uTF8"));
    EXPECT_FALSE(AsciiEqualsNoCase("utf8", "utf8 "));
    EXPECT_TRUE(AsciiStartsWithNoCase("DELIMITER ;;", "delimiter"));
    EXPECT_TRUE(AsciiEndsWithNoCase("DB.SQL", ".sql"));
    // A text shorter than the suffix is simply no match.
    EXPECT_FALSE(AsciiEndsWithNoCase("sql", ".sql"));
}
