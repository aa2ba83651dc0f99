/*
 * Pins the text helpers to literal results, mostly at the edges: empty text, empty separators,
 * starts past the end and numbers too large for an int. ReplaceFirstFrom and SplitHead return 0 or
 * -1 and hand their text back through reference parameters, so those tests check both the code and
 * the strings.
 */
#include <gtest/gtest.h>

#include <climits>

#include "model/TextHelpers.h"

TEST(TextHelpers, FindAndCompare) {
    EXPECT_EQ(FindText("abc", ""), 0);
    EXPECT_EQ(FindText("ab", "abc"), -1);
    EXPECT_EQ(FindText("xxabc", "abc"), 2);
    EXPECT_EQ(EqualsNoCase("utf8", "UTF8"), 1);
    EXPECT_EQ(EqualsNoCase("utf8", "utf8 "), 0);
    EXPECT_EQ(EqualsNoCase("", ""), 1);
    EXPECT_EQ(EqualsNoCase("", "a"), 0);
    EXPECT_EQ(EqualsNoCaseA("Latin1", "LATIN1"), 1);
    // The bytes C3 89 are an upper-case letter in UTF-8 and must come through unchanged.
    EXPECT_EQ(ToLower("SeLeCt \xC3\x89"), "select \xC3\x89");
}

// A sign counts only when a digit follows directly, so "- 3" gives 0. Overflow clamps to INT_MAX
// or -INT_MAX, not INT_MIN.
TEST(TextHelpers, LeadingNumber) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"x1", 0},
        {"800*600", 800},
        {" \t42]", 42},
        {"-7", -7},
        {"+3", 3},
        {"- 3", 0},
        {"0010", 10},
        {"99999999999", INT_MAX},
        {"-99999999999", -INT_MAX},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(LeadingNumber(text), number) << text;
}

TEST(TextHelpers, Replace) {
    std::string out;
    // The search starts at index 2, past the x at index 1, so the x at index 3 is replaced.
    EXPECT_EQ(ReplaceFirstFrom("axbx", "x", "y", 2, out), 0);
    EXPECT_EQ(out, "axby");
    // Without a match the output still receives the unchanged text, overwriting the earlier
    // "axby".
    EXPECT_EQ(ReplaceFirstFrom("axbx", "x", "y", 4, out), -1);
    EXPECT_EQ(out, "axbx");
    EXPECT_EQ(ReplaceFirstFrom("axbx", "x", "y", 99, out), -1);
    std::string same = "a-b-c";
    // Input and output are the same string here, so the output must not be cleared before the
    // input is read.
    EXPECT_EQ(ReplaceFirstFrom(same, "-", "+", 0, same), 0);
    EXPECT_EQ(same, "a+b-c");
    EXPECT_EQ(ReplaceAll("hello", "z", "y"), "hello");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(TextHelpers, Split) {
    struct Case {
        std::string text, sep;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"2024-01-05", "-", {"2024", "01", "05"}},
        {"a--b", "-", {"a", "", "b"}},
        {"", "-", {""}},
        {"a-", "-", {"a", ""}},
        {"abc", "", {"abc"}},
        {"x::y", "::", {"x", "y"}},
    };
    for (const Case& c : cases) {
        // The old entry must vanish: results replace the vector's contents and are not appended.
        std::vector<std::string> pieces{"stale"};
        EXPECT_EQ(SplitString(c.text, c.sep, pieces), int(c.pieces.size())) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    std::string head = "h", rest = "r";
    EXPECT_EQ(SplitHead("12:30:00", ":", head, rest), 0);
    EXPECT_EQ(head, "12");
    EXPECT_EQ(rest, "30:00");
    head = "h", rest = "r";
    // Unlike ReplaceFirstFrom, a miss leaves both outputs untouched.
    EXPECT_EQ(SplitHead("1230", ":", head, rest), -1);
    EXPECT_EQ(head, "h");
    EXPECT_EQ(rest, "r");
}

TEST(TextHelpers, DecodeEscapes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\r\\n", "\r\n"},
        {"\\t|\\v|\\f|\\a|\\b", "\t|\v|\f|\a|\b"},
        {"\\'\\\"\\?", "'\"?"},
        {"\\\\", "\\"},
        {"\\\\n", "\\n"},  // the double backslash is decoded first
        {"\\r\\r", "\\"},  // two carriage returns in a row become a backslash
        {"a\\r\\r\\rb", "a\\\rb"},
        {"\\x\\", "\\x\\"},  // unknown and trailing backslashes stay
        {"", ""},
        {",", ","},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeEscapes(c.in), c.out) << c.in;
}
