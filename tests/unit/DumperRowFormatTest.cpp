/*
 * Checks how a fetched row becomes a parenthesised list of SQL values, and the character set and
 * name rules that go with it. CRowFormat gets the column metadata and output options once through
 * Setup, after which AppendRow adds rows to a CTextBuffer. The escaping is compared with the MySQL
 * client library's own, the value forms with literal expected text. Names are covered separately,
 * through CMySQLDumper::OutputName.
 */
#include "engine/dump/DumperRowFormat.h"
#include "engine/dump/MySQLDumper.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Character set number 63 is MySQL's binary one, so a column counts as binary unless the caller
// passes another number. This is what sends the BLOB and text columns down different paths in hex
// mode.
MYSQL_FIELD Field(enum_field_types type, unsigned int flags = 0, unsigned int charsetnr = 63) {
    MYSQL_FIELD f{};
    f.type = type;
    f.flags = flags;
    f.charsetnr = charsetnr;
    return f;
}

constexpr unsigned int kLatin1 = 8;

// The escaping must equal the client library's for a single-byte connection, byte for byte.
TEST(DumperRowFormat, EscapingMatchesTheClientLibrary) {
    MYSQL* m = mysql_init(nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1"), 0);
    auto library = [&](const std::string& in) {
        // At worst each byte becomes two, and the library also writes a closing zero byte: 3
        // quotes need 7 bytes, of which the resize below keeps 6.
        std::string out(2 * in.size() + 1, '\0');
        out.resize(mysql_real_escape_string(m, out.data(), in.data(), in.size()));
        return out;
    };
    auto ours = [](const std::string& in) {
        CTextBuffer b;
        AppendEscaped(b, in);
        // The view points into the local buffer, so the text must be copied before the buffer goes
        // away.
        return std::string(b.View());
    };
    std::string all;
    for (int i = 0; i < 256; ++i) {
        const std::string one(1, static_cast<char>(i));
        EXPECT_EQ(ours(one), library(one)) << i;
        all += one;
    }
    // All 256 bytes in one string catch a byte that is handled differently because of its
    // neighbours.
    EXPECT_EQ(ours(all), library(all));
    // The fixed seed gives the same strings on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 200; ++n) {
        std::string s(random() % 300, '\0');
        for (char& c : s)
            c = static_cast<char>(random() % 256);
        EXPECT_EQ(ours(s), library(s));
    }
    mysql_close(m);
}

TEST(DumperRowFormat, ValueForms) {
    // The columns line up by index with values and lengths below. The expected rows show DECIMAL
    // quoted but NEWDECIMAL bare, though both carry the numeric flag.
    const MYSQL_FIELD fields[] = {
        Field(MYSQL_TYPE_LONG, kNumericFlag),
        Field(MYSQL_TYPE_DECIMAL, kNumericFlag),
        Field(MYSQL_TYPE_NEWDECIMAL, kNumericFlag),
        Field(MYSQL_TYPE_VAR_STRING, 0, kLatin1),
        Field(MYSQL_TYPE_BLOB),
        Field(MYSQL_TYPE_BIT),
        Field(MYSQL_TYPE_DATETIME),
        Field(MYSQL_TYPE_STRING, 0, kLatin1),
    };
    const char* values[] = {"-12",      "1.5",  "3.25",       "a\"b'c",
                            "\x00\xff", "\x01", "2024-01-02", nullptr};
    // Lengths are given explicitly because the BLOB value starts with a zero byte, where a C
    // string would end.
    unsigned long lengths[] = {3, 3, 4, 5, 2, 1, 10, 0};
    MYSQL_ROW row = const_cast<MYSQL_ROW>(values);

    struct Case {
        const char* name;
        bool hex;
        // One flag per column, true when its text was read in the column's own character set. An
        // empty vector acts as all false, so text gets the introducer.
        std::vector<bool> own;
        std::string separator;
        char enclosure;
        std::string expected;
    };
    const Case cases[] = {
        {"escaped text",
         false,
         {},
         ",",
         '"',
         "(-12,\"1.5\",3.25,\"a\\\"b\\'c\",\"\\0\xff\",\"\x01\",\"2024-01-02\",NULL)"},
        {"apostrophes and another separator",
         false,
         {},
         ";",
         '\'',
         "(-12;'1.5';3.25;'a\\\"b\\'c';'\\0\xff';'\x01';'2024-01-02';NULL)"},
        // Text read in its own character set is plain hex; text read in another one carries
        // the set it was read in; binary values never do.
        {"hex, own character set", true, std::vector<bool>(8, true), ",", '"',
         "(-12,\"1.5\",3.25,0x6122622763,0x00FF,0x01,\"2024-01-02\",NULL)"},
        {"hex, other character set",
         true,
         {},
         ",",
         '"',
         "(-12,\"1.5\",3.25,_utf8mb4 0x6122622763,0x00FF,0x01,\"2024-01-02\",NULL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRowFormat format;
        // The introducer brings its own trailing space, giving _utf8mb4 0x6122622763 for a"b'c.
        // Hex mode leaves the DECIMAL and DATETIME columns quoted.
        format.Setup(fields, 8, c.separator, c.enclosure, c.hex, c.own, "_utf8mb4 ");
        CTextBuffer out;
        format.AppendRow(out, row, lengths);
        EXPECT_EQ(out.View(), c.expected);
    }

    // Empty values are two enclosures whatever the form; NULL is NULL.
    const char* empty[] = {"", "", "", "", "", "", "", ""};
    unsigned long zero[8] = {};
    CRowFormat format;
    format.Setup(fields, 8, ",", '\'', true, {}, "_x ");
    CTextBuffer out;
    // These pointers are not null, so zero length alone must not produce NULL. Even the numeric
    // column gets '', as writing nothing between two separators would be invalid SQL.
    format.AppendRow(out, const_cast<MYSQL_ROW>(empty), zero);
    EXPECT_EQ(out.View(), "('','','','','','','','')");
}

// The worst case of every form, with a long separator and introducer, fits the reservation
// (AddressSanitizer checks the writes), and rows accumulate in one buffer.
TEST(DumperRowFormat, WorstCaseRowsAccumulate) {
    const MYSQL_FIELD fields[] = {Field(MYSQL_TYPE_VAR_STRING, 0, kLatin1), Field(MYSQL_TYPE_BLOB),
                                  Field(MYSQL_TYPE_STRING, 0, kLatin1),
                                  Field(MYSQL_TYPE_LONG, kNumericFlag)};
    // Quotes are the worst case for escaping, 5000 growing to 10000 characters; in hex, the 7000
    // bytes below grow to 14000 digits.
    const std::string quotes(5000, '\'');
    const std::string bytes(7000, '\xff');
    const char* values[] = {quotes.data(), bytes.data(), quotes.data(), nullptr};
    unsigned long lengths[] = {5000, 7000, 5000, 0};
    for (bool hex : {false, true}) {
        CRowFormat format;
        format.Setup(fields, 4, ",,,,,,,,", '"', hex, {}, "_averyverylongcharsetname ");
        CTextBuffer out;
        for (int i = 0; i < 50; ++i)
            format.AppendRow(out, const_cast<MYSQL_ROW>(values), lengths);
        const std::string_view all = out.View();
        // The rows are identical and AppendRow puts nothing between them, so the total must divide
        // by 50 before it can be cut into equal slices.
        ASSERT_EQ(all.size() % 50, 0u);
        const std::string_view first = all.substr(0, all.size() / 50);
        for (int i = 1; i < 50; ++i)
            EXPECT_EQ(all.substr(i * first.size(), first.size()), first);
        EXPECT_EQ(first.substr(first.size() - 6), ",NULL)");
    }
}

TEST(DumperRowFormat, ByteSafeCharsets) {
    for (const char* safe : {"latin1", "utf8", "utf8mb3", "UTF8MB4", "cp1251", "ujis", "euckr"})
        EXPECT_TRUE(IsByteSafeCharset(safe)) << safe;
    // In sets such as sjis, gbk and big5 the second byte of a character can equal a backslash, so
    // byte-by-byte escaping could split a character. Unknown and empty names are refused too.
    for (const char* unsafe : {"sjis", "cp932", "gbk", "big5", "gb18030", "ucs2", "utf16", "utf32",
                               "swe7", "binary", "", "nonsense"}) {
        EXPECT_FALSE(IsByteSafeCharset(unsafe)) << unsafe;
    }
}

// Names in the dump text: quoted by the option, and whenever a bare name would not read back
// as that one name.
TEST(DumperNames, OutputName) {
    // Reserved words match in any letter case and as whole words: trigger is quoted, triggers is
    // not. An empty name still needs its two backticks.
    const std::pair<const char*, const char*> bare[] = {
        {"plain_1$", "plain_1$"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"triggers", "triggers"},
        {"trigger", "`trigger`"},
        {"Select", "`Select`"},
        {"ACCESSIBLE", "`ACCESSIBLE`"},
        {"zerofill", "`zerofill`"},
        {"current_user", "`current_user`"},
        {"SQL_BIG_RESULT", "`SQL_BIG_RESULT`"},
        {"int1", "`int1`"},
        {"utc_timestamp", "`utc_timestamp`"},
        {"a b", "`a b`"},
        {"1abc", "`1abc`"},
        {"x;drop", "`x;drop`"},
        {"we`ird", "`we``ird`"},
        {"", "``"},
    };
    CMySQLDumper d;
    d.QuoteNames = 0;
    for (const auto& [name, written] : bare)
        EXPECT_EQ(d.OutputName(name), written) << name;
    // With the option on, a plain name is quoted as well, and an inner backtick is doubled just as
    // before.
    d.QuoteNames = 1;
    EXPECT_EQ(d.OutputName("plain"), "`plain`");
    EXPECT_EQ(d.OutputName("we`ird"), "`we``ird`");
}

}  // namespace
