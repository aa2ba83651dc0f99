// Row values as SQL literals, and the statements that replay rows events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <zlib.h>

#include <algorithm>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogStatement.h"
#include "engine/binlog/BinlogValues.h"
#include "model/Base64.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// What the statements of the first rows event of a fragment open with: the session settings
// row images are stored under (MariaDB's CHECK constraints off, in a comment MySQL reads past).
const std::vector<std::string> kRowSession = {
    "SET @@session.sql_mode='NO_AUTO_VALUE_ON_ZERO,ALLOW_INVALID_DATES'",
    "SET @@session.time_zone='+00:00'", "SET @@session.foreign_key_checks=1",
    "SET /*M!100201 @@session.check_constraint_checks=0, */ @WEXLARCHECKS = 0"};

struct Handle {
    Handle() : mysql(mysql_init(nullptr)) {}
    ~Handle() { mysql_close(mysql); }
    MYSQL* mysql;
};

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Converts a MySQL 5.5 format description, a table map of `types` with `metadata` and one
// rows event of `type` holding `rows`, and returns the statements of the rows event; the
// decoder keeps the values.
std::vector<std::string> ConvertRows(CBinlogDecoder& d, const std::vector<int>& types,
                                     const std::string& metadata, int type, const std::string& rows,
                                     int* rc = nullptr) {
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    const std::string events[] = {MakeFormatDescription("5.5.62-log", -1),
                                  MakeTableMap(3, "db", "t", types, metadata, false)};
    for (const std::string& e : events) {
        EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
    }
    const std::string event = MakeRows(type, 3, static_cast<int>(types.size()), rows, false);
    const int result = d.EventToSql(sql, lengths, handle.mysql, Bytes(event), event.size());
    if (rc != nullptr) {
        *rc = result;
    } else {
        EXPECT_EQ(result, 0) << d.ErrorText();
    }
    return sql;
}

std::string H(const char* hex) {
    return Unhex(hex);
}

}  // namespace

// One column per case: its type and metadata, the row bytes after the null bitmap, the literal.
TEST(BinlogValues, LiteralOfEachColumnType) {
    struct Case {
        const char* name;
        std::vector<int> types;  // the column under test is the last one
        std::string metadata;
        std::string value;
        std::string literal;
    };
    const Case cases[] = {
        // A TINYINT FE in the second column (after a NULL first one).
        {"tiny", {1, 1}, "", H("fe"), "IF(@UN2, 254, -2)"},
        {"short", {2}, "", H("ffff"), "IF(@UN1, 65535, -1)"},
        {"int24", {9}, "", H("ffffff"), "IF(@UN1, 16777215,-1)"},
        {"long", {3}, "", H("ffffffff"), "IF(@UN1, 4294967295, -1)"},
        {"longlong", {8}, "", H("ffffffffffffffff"), "IF(@UN1, 18446744073709551615, -1)"},
        // Without the top bit both readings agree: no choice, no lookup.
        {"tiny without the top bit", {1}, "", H("7f"), "127"},
        {"longlong without the top bit", {8}, "", H("ffffffffffffff7f"), "9223372036854775807"},
        {"float", {4}, H("04"), H("db0f4940"), "3.1415927410125732"},
        {"double", {5}, H("08"), H("9a9999999999b93f"), "0.1"},
        {"double 1e300", {5}, H("08"), H("9c7500883ce4377e"), "1e+300"},
        {"decimal", {246}, H("0502"), H("807b2d"), "123.45"},
        {"negative decimal", {246}, H("0502"), H("7f84d2"), "-123.45"},
        {"bit(10)", {16}, H("0201"), H("03ff"), "b'1111111111'"},
        {"bit(1)", {16}, H("0100"), H("01"), "b'1'"},
        {"date", {10}, "", H("6fb80f") /* 2012-03-15 */, "'2012-03-15'"},
        {"time", {11}, "", H("0a5502") /* 152842 */, "'15:28:42'"},
        {"negative time", {11}, "", H("f6aafd") /* -152842 */, "'-15:28:42'"},
        {"datetime", {12}, "", H("25823ca04c120000") /* 20120315134501 */, "'2012-03-15 13:45:01'"},
        {"datetime2(0)", {18}, H("00"), H("998bdedb41"), "'2012-03-15 13:45:01'"},
        {"timestamp", {7}, "", H("5dd9614f"), "FROM_UNIXTIME(1331812701)"},
        {"zero timestamp", {7}, "", H("00000000"), "'0000-00-00 00:00:00'"},
        {"timestamp2(2)", {17}, H("02"), H("4f61d95d0c"), "FROM_UNIXTIME(1331812701.12)"},
        {"time2(3) negative", {19}, H("03"), H("7ffffef63c"), "'-00:00:01.250'"},
        {"year", {13}, "", H("70"), "2012"},
        {"year 0", {13}, "", H("00"), "0"},
        {"varchar(10)", {15}, H("0a00"), H("03616263"), "0x616263"},
        {"varchar(300)", {15}, H("2c01"), H("0200ff00"), "0xFF00"},
        {"empty varchar", {15}, H("0a00"), H("00"), "''"},
        {"char(10) latin1",
         {254},
         H("fe0a"),
         H("026162"),
         "IF(@BN1, CAST(0x6162 AS BINARY(10)), 0x6162)"},
        // A CHAR of 765 bytes: metadata DE FD, length limit 765, 2-byte length.
        {"char 765 bytes",
         {254},
         H("defd"),
         H("01002a"),
         "IF(@BN1, CAST(0x2A AS BINARY(765)), 0x2A)"},
        {"char 256 bytes",
         {254},
         H("ee00"),
         H("01002a"),
         "IF(@BN1, CAST(0x2A AS BINARY(256)), 0x2A)"},
        // Nothing cut off: CHAR and BINARY read the same.
        {"char of its whole length", {254}, H("fe02"), H("026162"), "0x6162"},
        {"enum", {254}, H("f701"), H("02"), "2"},
        {"set", {254}, H("f808"), H("0500000000000080"), "9223372036854775813"},
        {"blob", {252}, H("02"), H("0300000102"), "0x000102"},
        {"empty blob", {252}, H("01"), H("00"), "''"},
        {"geometry", {255}, H("04"), H("020000000102"), "0x0102"},
        {"json",
         {245},
         H("04"),
         H("020000000401"),
         "CAST(CONVERT(0x74727565 USING utf8mb4) AS JSON)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogDecoder d;
        std::string row;
        if (c.types.size() == 2) {
            row += H("01");  // the first column is NULL
        } else {
            row += H("00");
        }
        row += c.value;
        // JSON: the length prefix counts the document.
        ConvertRows(d, c.types, c.metadata, 23, row);
        ASSERT_EQ(d.Rows().Values().size(), c.types.size());
        EXPECT_EQ(d.Rows().Values().back(), c.literal);
    }
}

// String bytes go as _binary'...' where every byte is printable ASCII and that is shorter than
// hexadecimal; anything a literal would read otherwise in some session, client or reader of the
// fragment stays hexadecimal.
TEST(BinlogValues, StringBytesAsBinaryLiteralsWhereTheyReadTheSame) {
    struct Case {
        const char* name;
        int type;
        std::string metadata;
        std::string bytes;
        std::string literal;
    };
    const auto varchar = [](const std::string& bytes) {
        return std::string(1, static_cast<char>(bytes.size())) + bytes;
    };
    const Case cases[] = {
        {"printable ASCII", 15, H("4000"), varchar("plain text"), "_binary'plain text'"},
        {"apostrophes doubled", 15, H("4000"), varchar("it's 'so', they say"),
         "_binary'it''s ''so'', they say'"},
        {"eight bytes: shorter than hexadecimal", 15, H("4000"), varchar("12345678"),
         "_binary'12345678'"},
        {"seven bytes: hexadecimal is as short", 15, H("4000"), varchar("1234567"),
         "0x31323334353637"},
        {"a backslash", 15, H("4000"), varchar("back\\slash"), "0x6261636B5C736C617368"},
        {"a double quote", 15, H("4000"), varchar("say \"hi\""), "0x7361792022686922"},
        {"a line feed", 15, H("4000"), varchar("two\nlines"), "0x74776F0A6C696E6573"},
        {"a tab", 15, H("4000"), varchar("tab\there"), "0x7461620968657265"},
        {"a NUL", 15, H("4000"), varchar(std::string("nul\0inside", 10)), "0x6E756C00696E73696465"},
        {"DEL", 15, H("4000"), varchar("delete\x7F!!"), "0x64656C6574657F2121"},
        {"beyond ASCII", 15, H("4000"), varchar("caf\xc3\xa9 au lait"),
         "0x636166C3A9206175206C616974"},
        {"the fragment's own names", 15, H("4000"), varchar("x WEXLARROWS y"),
         "0x78205745584C4152524F57532079"},
        {"blob", 252, H("01"), varchar("a blob of text"), "_binary'a blob of text'"},
        {"char of its whole length", 254, H("fe0a"), varchar("0123456789"), "_binary'0123456789'"},
        {"char cut short", 254, H("fe10"), varchar("0123456789"),
         "IF(@BN1, CAST(_binary'0123456789' AS BINARY(16)), _binary'0123456789')"},
        {"geometry stays hexadecimal", 255, H("01"), varchar("ABCDEFGHIJ"),
         "0x4142434445464748494A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogDecoder d;
        ConvertRows(d, {c.type}, c.metadata, 23, H("00") + c.bytes);
        ASSERT_EQ(d.Rows().Values().size(), 1u);
        EXPECT_EQ(d.Rows().Values().back(), c.literal);
    }
}

TEST(BinlogValues, DamagedValuesFailTheEvent) {
    struct Case {
        const char* name;
        std::vector<int> types;
        std::string metadata;
        std::string row;
    };
    const Case cases[] = {
        {"varchar longer than its column", {15}, H("0200"), H("0003616263")},
        {"blob running past the event", {252}, H("02"), H("00ff00")},
        {"decimal digit group too large", {246}, H("0900"), H("00ffffffff")},
        {"datetime2 with hour 25", {18}, H("00"), H("00998bdf9b41")},
        {"float of the wrong size", {4}, H("08"), H("0000000000")},
        {"enum of 3 bytes", {254}, H("f703"), H("00010203")},
        {"value cut short", {8}, "", H("000102")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogDecoder d;
        int rc = 0;
        ConvertRows(d, c.types, c.metadata, 23, c.row, &rc);
        EXPECT_EQ(rc, kBinlogFailed);
        EXPECT_FALSE(d.ErrorText().empty());
    }
}

// Null slots stay "NULL"; the signedness lookups come from every row of the event, also a row
// before the last one.
TEST(BinlogValues, NullColumnsKeepTheirSlots) {
    CBinlogDecoder d;
    // Three rows of three columns: all null; the first with the top bit set, the middle
    // without; only the middle one set.
    const std::string rows = H("07") + H("06") + H("ffffffff") + H("05") + H("2a000000");
    ConvertRows(d, {3, 3, 3}, "", 23, rows);
    EXPECT_THAT(d.Rows().Values(), ElementsAre("NULL", "NULL", "NULL", "IF(@UN1, 4294967295, -1)",
                                               "NULL", "NULL", "NULL", "42", "NULL"));
    EXPECT_THAT(d.Rows().UnsignedLookups(), ElementsAre("1"));
}

TEST(BinlogValues, PackedDecimals) {
    struct Case {
        int precision, scale;
        const char* hex;
        const char* text;
    };
    const Case cases[] = {
        {5, 2, "807b2d", "123.45"},
        {5, 2, "7f84d2", "-123.45"},
        {5, 2, "800000", "0.00"},
        {10, 0, "800000000a", "10"},
        {14, 4, "800012d68722eb", "1234567.8939"},
        {3, 3, "83e7", "0.999"},
        {20, 10, "803ade68b105e30a7801", "987654321.0987654321"},
    };
    for (const Case& c : cases) {
        const std::string bytes = H(c.hex);
        std::string text;
        uint32_t used = 0;
        ASSERT_EQ(binlog::DecodePackedDecimal(Bytes(bytes), Bytes(bytes) + bytes.size(),
                                              c.precision, c.scale, text, used),
                  0)
            << c.hex;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(binlog::PackedDecimalSize(c.precision, c.scale), int(bytes.size()));
    }
    std::string text;
    uint32_t used = 0;
    const std::string shortBytes = H("807b");
    EXPECT_EQ(
        binlog::DecodePackedDecimal(Bytes(shortBytes), Bytes(shortBytes) + 2, 5, 2, text, used),
        -1);
    EXPECT_EQ(binlog::PackedDecimalSize(66, 0), -1);
    EXPECT_EQ(binlog::PackedDecimalSize(5, 6), -1);
}

TEST(BinlogValues, MySqlBinaryJson) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;  // nullptr: damaged
    };
    std::string twoAndHalf = H("0b");
    PutLE(twoAndHalf, 0x4004000000000000ull, 8);
    const Case cases[] = {
        {"empty is null", "", "null"},
        {"true", H("0401"), "true"},
        {"int16", H("05feff"), "-2"},
        {"uint64", H("0affffffffffffffff"), "18446744073709551615"},
        {"double", twoAndHalf, "2.5"},
        {"whole double keeps its point", H("0b000000000000f03f"), "1.0"},
        {"string with quote and control", H("0c0461220a62"), "\"a\\\"\\nb\""},
        {"array",
         H("02"
           "0200"
           "0c00"
           "050100"
           "0c0a00"
           "0178"),
         "[1, \"x\"]"},
        {"object",
         H("00"
           "0100"
           "0c00"
           "0b000100"
           "040000"
           "6b"),
         "{\"k\": null}"},
        {"large array",
         H("03"
           "01000000"
           "0d000000"
           "0707000000"),
         "[7]"},
        {"decimal",
         H("0ff605"
           "0502807b2d"),
         "123.45"},
        {"datetime",
         H("0f0c08"
           "00000041dbde8b19"),
         "\"2012-03-15 13:45:01.000000\""},
        {"other opaque", H("0ffc03616263"), "\"base64:type252:YWJj\""},
        {"unknown type", H("0e00"), nullptr},
        {"string past the end", H("0c0561"), nullptr},
        {"array past the end",
         H("02"
           "0500"
           "0c00"),
         nullptr},
        {"value offset outside",
         H("02"
           "0100"
           "0700"
           "0cff00"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        const int rc =
            binlog::MySqlJsonToText(Bytes(c.bytes), Bytes(c.bytes) + c.bytes.size(), text);
        if (c.text == nullptr) {
            EXPECT_EQ(rc, -1);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(text, c.text);
        }
    }
    // Nesting deeper than 100 arrays is refused, not followed down the stack.
    auto nested = [](int depth) {
        std::string data = H("00000400");  // the innermost: an empty array
        for (int i = 0; i < depth; ++i) {
            std::string outer = H("0100");
            PutLE(outer, 7 + data.size(), 2);
            outer += H("020700") + data;
            data = outer;
        }
        return H("02") + data;
    };
    std::string text;
    const std::string fifty = nested(50);
    ASSERT_EQ(binlog::MySqlJsonToText(Bytes(fifty), Bytes(fifty) + fifty.size(), text), 0);
    EXPECT_EQ(text, std::string(51, '[') + std::string(51, ']'));
    const std::string deep = nested(200);
    EXPECT_EQ(binlog::MySqlJsonToText(Bytes(deep), Bytes(deep) + deep.size(), text), -1);
}

TEST(BinlogValues, CapturedRowOfEveryColumnType) {
    // The row inserted by capture.py's row_insert step, as MariaDB 10.11 logged it.
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    for (const CapturedEvent& e : LoadCaptured()) {
        if (e.file != "crc32")
            continue;
        if (e.label == "head.0" || e.label == "row_insert.2" || e.label == "row_insert.3") {
            ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e.bytes), e.bytes.size()), 0)
                << e.label << d.ErrorText();
        }
    }
    EXPECT_THAT(d.Rows().Values(), ElementsAreArray(std::vector<std::string>{
                                       "IF(@UN1, 255, -1)",
                                       "IF(@UN2, 65534, -2)",
                                       "IF(@UN3, 16777213,-3)",
                                       "IF(@UN4, 4294967292, -4)",
                                       "IF(@UN5, 18446744073709551611, -5)",
                                       "IF(@UN6, 254, -2)",
                                       "1.5",
                                       "-2.25",
                                       "123.45",
                                       "b'1111111111'",
                                       "'2012-03-15'",
                                       "'-12:34:56.789'",
                                       "'2012-03-15 13:45:01.123456'",
                                       "FROM_UNIXTIME(1331819101.12)",
                                       "2012",
                                       "IF(@BN16, CAST(0x6162 AS BINARY(10)), 0x6162)",
                                       "IF(@BN17, CAST(0x77696465 AS BINARY(1020)), 0x77696465)",
                                       "0x7663",
                                       "IF(@BN19, CAST(0x62 AS BINARY(4)), 0x62)",
                                       "0x7662",
                                       "0x626C6F62",
                                       "0x74657874",
                                       "2",
                                       "5",
                                       "0x000000000101000000000000000000F03F0000000000000040",
                                       "0x7B226B223A205B312C20325D7D",
                                       "NULL"}));
    EXPECT_THAT(d.Rows().BinaryLookups(), ElementsAre("16", "17", "19"));
}

TEST(BinlogToSql, WriteRowsInBatches) {
    CBinlogDecoder d;
    CDumpAdvancedSettings tenRows;
    tenRows.MultipleRowNumber = 10;
    d.SetOptions(tenRows);
    std::string rows;
    for (int i = 0; i < 25; ++i) {
        rows += H("00");
        PutLE(rows, i, 4);
    }
    const auto sql = ConvertRows(d, {3}, "", 23, rows);
    const std::string neutral = "SET @sql = CONCAT(\"SHOW VARIABLES;\")";
    int batches = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i].rfind("SET @sql = CONCAT(\"INSERT INTO `db`.`t` (`\", @C1, \"`) VALUE(", 0) != 0)
            continue;
        ++batches;
        ASSERT_GE(i, 1u);
        ASSERT_LT(i + 3, sql.size());
        EXPECT_EQ(sql[i - 1], neutral);
        EXPECT_EQ(sql[i + 1], "PREPARE WEXLARRUN FROM @sql");
        EXPECT_EQ(sql[i + 2], "EXECUTE WEXLARRUN");
        EXPECT_EQ(sql[i + 3], neutral);
        // One value per row, each DEFAULT where the column is generated.
        size_t values = 0;
        for (size_t at = sql[i].find("IF(@G1,'DEFAULT',"); at != std::string::npos;
             at = sql[i].find("IF(@G1,'DEFAULT',", at + 1)) {
            ++values;
        }
        EXPECT_EQ(values, batches < 3 ? 10u : 5u) << sql[i];
    }
    EXPECT_EQ(batches, 3);
    // The rows are stored as they are, whatever the session's settings were; no value has its
    // top bit set: no signedness lookup; the column's name (every INSERT names its columns)
    // and whether it is generated are looked up once.
    EXPECT_THAT(std::vector<std::string>(sql.begin(), sql.begin() + 4),
                ElementsAreArray(kRowSession));
    // A column the replaying table lacks gets a name that says so.
    EXPECT_EQ(sql[4],
              "SET @C1 = IFNULL((SELECT REPLACE(`column_name`,'`','``') FROM "
              "`information_schema`.`columns` WHERE `table_schema` = 'db' AND `table_name` = 't' "
              "AND `ordinal_position` = 1), 'the table ``db``.``t`` has no column 1 of the logged "
              "rows')");
    EXPECT_EQ(sql[5],
              "SET @G1 = (SELECT IF((UPPER(`extra`) LIKE '%VIRTUAL%' OR UPPER(`extra`) LIKE "
              "'%STORED GENERATED%' OR UPPER(`extra`) LIKE '%PERSISTENT%'),1,0) FROM "
              "`information_schema`.`columns` WHERE `table_schema` = 'db' AND `table_name` = 't' "
              "AND `ordinal_position` = 1)");
    EXPECT_EQ(sql[6], neutral);
    EXPECT_EQ(sql.size(), 7u + 3 * 4);

    CBinlogDecoder options;
    CDumpAdvancedSettings replaceRows;
    replaceRows.UseReplaceToInsert = 1;
    replaceRows.UseFieldsTerminated = 1;
    replaceRows.FieldsTerminated = ";";
    options.SetOptions(replaceRows);
    const auto replace = ConvertRows(options, {3}, "", 23, H("00ffffffff") + H("0002000000"));
    EXPECT_EQ(replace[4],
              "SET @UN1 = (SELECT IF((`column_type` LIKE '%unsigned%'),1,0) FROM "
              "`information_schema`.`columns` WHERE `table_schema` = 'db' AND `table_name` = 't' "
              "AND `ordinal_position` = 1)");
    EXPECT_THAT(replace,
                ::testing::Contains("SET @sql = CONCAT(\"REPLACE INTO `db`.`t` (`\", @C1, \"`) "
                                    "VALUE(\", "
                                    "IF(@G1,'DEFAULT',\"IF(@UN1, 4294967295, -1)\"), \");(\", "
                                    "IF(@G1,'DEFAULT',\"2\"), \");\")"));
}

// The lookups are made once for a table: rows after the first, and later events of the same
// table, use what the replaying session holds. A statement that may have changed the table or
// the variables, or another table, makes the next event look up again.
TEST(BinlogToSql, UpdateAndDeleteRows) {
    CBinlogDecoder d;
    // Before (-4, NULL), after (5, 'x').
    const std::string rows = H("02") + H("fcffffff") + H("00") + H("05000000") + H("0178");
    const auto update = ConvertRows(d, {3, 15}, H("0a00"), 24, rows);
    EXPECT_THAT(
        update,
        ElementsAre(
            kRowSession[0], kRowSession[1], kRowSession[2], kRowSession[3],
            HasSubstr("SET @UN1 = "),
            "SET @C1 = IFNULL((SELECT REPLACE(`column_name`,'`','``') FROM "
            "`information_schema`.`columns` WHERE `table_schema` = 'db' AND `table_name` = 't' "
            "AND `ordinal_position` = 1), 'the table ``db``.``t`` has no column 1 of the logged "
            "rows')",
            HasSubstr("SET @C2 = "),
            // The SET columns may be generated; the string column is compared by its bytes
            // when the table has no key.
            AllOf(StartsWith("SET @G1 = (SELECT IF((UPPER(`extra`)"), HasSubstr(", @G2 = "),
                  HasSubstr(", @BYTEWISE = (SELECT IF(COUNT(*) > 0,'','BINARY ') FROM "
                            "`information_schema`.`columns` WHERE `table_schema` = 'db' AND "
                            "`table_name` = 't' AND `column_key` = 'PRI')")),
            "SET @sql = CONCAT(\"SHOW VARIABLES;\")",
            "SET @sql = CONCAT(\"UPDATE `db`.`t` SET `\", @C1, \"` = \", "
            "IF(@G1,'DEFAULT',\"5\"), \", `\", @C2, \"` = \", IF(@G2,'DEFAULT',\"0x78\"), "
            "\" WHERE `\", @C1, \"` = IF(@UN1, 4294967292, -4) AND \", @BYTEWISE, \"`\", @C2, "
            "\"` IS NULL LIMIT 1;\")",
            "PREPARE WEXLARRUN FROM @sql", "EXECUTE WEXLARRUN",
            // A client that does not count the rows found stops where it did not find it.
            "SELECT CONCAT('The replayed UPDATE of the table `db`.`t` did not find its 1 row as "
            "the source had them.') FROM (SELECT 1 UNION ALL SELECT 2) AS WEXLARCHECK WHERE "
            "ROW_COUNT() <> 1 INTO @WEXLARMISSED",
            "SET @sql = CONCAT(\"SHOW VARIABLES;\")"));
    ASSERT_EQ(d.Rows().Values().size(), 2u);
    ASSERT_EQ(d.Rows().ValuesAfter().size(), 2u);

    // Three deleted rows: one lookup, three runs, each followed by the neutral statement.
    Handle handle;
    CBinlogDecoder del;
    const auto deleted = ConvertRows(del, {3}, "", 25, H("0001000000") + H("0002000000") + H("01"));
    const auto checked = HasSubstr("WHERE ROW_COUNT() <> 1 INTO @WEXLARMISSED");
    EXPECT_THAT(deleted, ElementsAre(kRowSession[0], kRowSession[1], kRowSession[2], kRowSession[3],
                                     HasSubstr("SET @C1 = "), HasSubstr("SHOW VARIABLES"),
                                     HasSubstr("` = 1 LIMIT 1;"), "PREPARE WEXLARRUN FROM @sql",
                                     "EXECUTE WEXLARRUN", checked, HasSubstr("SHOW VARIABLES"),
                                     HasSubstr("` = 2 LIMIT 1;"), "PREPARE WEXLARRUN FROM @sql",
                                     "EXECUTE WEXLARRUN", checked, HasSubstr("SHOW VARIABLES"),
                                     "SET @sql = CONCAT(\"DELETE FROM `db`.`t` WHERE `\", @C1, "
                                     "\"` IS NULL LIMIT 1;\")",
                                     "PREPARE WEXLARRUN FROM @sql", "EXECUTE WEXLARRUN", checked,
                                     HasSubstr("SHOW VARIABLES")));

    auto lookups = [&](const std::vector<std::string>& events) {
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        int count = 0;
        for (const std::string& e : events) {
            EXPECT_EQ(del.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0)
                << del.ErrorText();
            for (const std::string& s : sql)
                count += s.rfind("SET @C", 0) == 0 || s.rfind("SET @UN", 0) == 0;
        }
        return count;
    };
    auto query = [](const std::string& text) { return MakeQuery("db", text, false); };
    auto rowsOf = [](const std::string& table, const std::string& value) {
        return std::vector<std::string>{MakeTableMap(3, "db", table, {3}, "", false),
                                        MakeRows(25, 3, 1, H("00") + value, false)};
    };
    using Events = std::vector<std::string>;
    auto plus = [](Events a, const Events& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The same table again, also across a transaction's brackets: nothing to look up.
    EXPECT_EQ(lookups(plus({query("BEGIN")}, plus(rowsOf("t", H("03000000")), {query("COMMIT")}))),
              0);
    // A value with the top bit set needs the signedness, once.
    EXPECT_EQ(lookups(plus(rowsOf("t", H("ffffffff")), rowsOf("t", H("feffffff")))), 1);
    // Another table has variables of its own: looked up once, and neither table again when
    // the rows alternate between them.
    EXPECT_EQ(lookups(plus(rowsOf("u", H("03000000")),
                           plus(rowsOf("t", H("ffffffff")), rowsOf("u", H("03000000"))))),
              1);
    EXPECT_EQ(lookups(plus(rowsOf("t", H("03000000")), rowsOf("u", H("ffffffff")))), 1);
    // A statement (here DDL) may have renamed the columns.
    EXPECT_EQ(lookups(plus({query("ALTER TABLE t CHANGE a b INT")}, rowsOf("t", H("03000000")))),
              1);
    // A user variable event may have set @C1.
    EXPECT_EQ(lookups(plus({MakeIntUserVar("C1", 7, 33)}, rowsOf("t", H("03000000")))), 1);
}

TEST(BinlogToSql, NamesAreQuotedAndEscaped) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    auto convert = [&](const std::string& db, const std::string& table) {
        const std::string events[] = {MakeTableMap(3, db, table, {3}, "", false),
                                      MakeRows(25, 3, 1, H("0001000000"), false)};
        for (const std::string& e : events) {
            EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0)
                << d.ErrorText();
        }
        return sql;
    };
    const std::string fde = MakeFormatDescription("5.5.62-log", -1);
    ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(fde), fde.size()), 0);
    // Backquotes doubled inside the identifier, the double quote doubled inside the text.
    EXPECT_THAT(
        convert("d`b'x", "a\"b"),
        ::testing::Contains(HasSubstr("CONCAT(\"DELETE FROM `d``b'x`.`a\"\"b` WHERE `\", @C1")));
    // Apostrophes doubled in the lookups.
    EXPECT_THAT(sql, ::testing::Contains(HasSubstr("`table_schema` = 'd`b''x' AND `table_name` = "
                                                   "'a\"b'")));
    // A backslash is hidden in hexadecimal, whatever the sql_mode.
    convert("db", "t\\y");
    EXPECT_THAT(sql, ::testing::Contains(
                         "SET @sql = CONCAT(\"DELETE FROM \", CONVERT(0x606462602E60745C7960 USING "
                         "utf8mb4), \" WHERE `\", @C1_2, \"` = 1 LIMIT 1;\")"));
    EXPECT_THAT(sql,
                ::testing::Contains(HasSubstr("`table_name` = CONVERT(0x745C79 USING utf8mb4)")));
}

// Row statements run under a sql_mode of their own, set where the session has another: the
// logged one (here with ANSI_QUOTES) comes back for the next statement, and the rows' only
// when a statement changed it. Statements whose session sql_mode is not known (the
// destination's own, or a logged one with ANSI_QUOTES) quote their pieces with apostrophes.
TEST(BinlogToSql, RowsRunUnderTheirOwnSessionSettings) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    std::string status;
    status += char(1);
    PutLE(status, 4, 8);  // sql_mode ANSI_QUOTES
    const std::string map = MakeTableMap(3, "db", "t", {10}, "", false);
    const std::string rows = MakeRows(25, 3, 1, H("006fb80f"), false);
    const std::string events[] = {MakeFormatDescription("5.5.62-log", -1),
                                  MakeQuery("db", "BEGIN", false, status),
                                  map,
                                  rows,
                                  map,
                                  rows,
                                  MakeQuery("db", "DELETE FROM t", false, status),
                                  map,
                                  rows};
    std::vector<std::vector<std::string>> out;
    for (const std::string& e : events) {
        ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
        out.push_back(sql);
    }
    EXPECT_THAT(out[1], ElementsAre("SET TIMESTAMP = 1331819101", "USE `db`",
                                    "SET @@session.sql_mode=4", "START TRANSACTION"));
    EXPECT_THAT(std::vector<std::string>(out[3].begin(), out[3].begin() + 4),
                ElementsAreArray(kRowSession));
    EXPECT_THAT(out[3], ::testing::Contains("SET @sql = CONCAT(\"DELETE FROM `db`.`t` WHERE `\", "
                                            "@C1, \"` = '2012-03-15' LIMIT 1;\")"));
    EXPECT_THAT(out[5], ::testing::Not(::testing::Contains(HasSubstr("@@session"))));
    EXPECT_THAT(out[6], ::testing::Contains("SET @@session.sql_mode=4"));
    // A statement runs with MariaDB's CHECK constraints on again.
    EXPECT_THAT(out[6], ::testing::Contains("SET /*M!100201 @@session.check_constraint_checks=1, "
                                            "*/ @WEXLARCHECKS = 1"));
    EXPECT_THAT(out[8], ::testing::Contains(kRowSession[0]));
}

TEST(BinlogToSql, QueryWithoutItsDatabaseRunsWithoutUse) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    auto query = [](const std::string& db, uint16_t flags) {
        return MakeQuery(db, "DROP DATABASE gone", false, "", flags);
    };
    const std::string events[] = {MakeFormatDescription("5.5.62-log", -1), query("gone", 0),
                                  query("gone", 0x0008), query("", 0)};
    std::vector<std::vector<std::string>> out;
    for (const std::string& e : events) {
        ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
        out.push_back(sql);
    }
    EXPECT_THAT(out[1],
                ElementsAre("SET TIMESTAMP = 1331819101", "USE `gone`", "DROP DATABASE gone"));
    // The suppress-use flag, and an event without a database: no USE of the dropped one.
    EXPECT_THAT(out[2], ElementsAre("SET TIMESTAMP = 1331819101", "DROP DATABASE gone"));
    EXPECT_THAT(out[3], ElementsAre("SET TIMESTAMP = 1331819101", "DROP DATABASE gone"));
}

// MariaDB marks the table map of a table with triggers. The rows events of a statement on such a
// table go together, as they were logged and with the maps of their tables, to the replaying
// server's row applier, which fires no trigger: the rows the source's triggers wrote
// (`log`.`audit`) are in the log. The format description goes first, once. The next
// statement, on no table with triggers, gets row statements of SQL.
TEST(BinlogToSql, RowsOfAStatementOnTablesWithTriggersGoToTheRowApplier) {
    constexpr uint16_t kTriggers = 0x4000;
    constexpr int kWrite = 23, kDelete = 25;
    const std::string format = MakeFormatDescription("10.11.6-MariaDB-log", 1);
    const std::string mapT = MakeTableMap(3, "db", "t", {3}, "", true, 1 | kTriggers);
    const std::string mapAudit = MakeTableMap(4, "log", "audit", {3}, "", true, 1);
    const std::string rowsT = MakeRows(kWrite, 3, 1, H("0007000000"), true, 0);
    const std::string rowsAudit = MakeRows(kWrite, 4, 1, H("0001000000"), true, 1);
    const std::vector<std::string> events = {format,
                                             mapT,
                                             mapAudit,
                                             rowsT,
                                             rowsAudit,
                                             MakeTableMap(3, "db", "t", {3}, "", true),
                                             MakeRows(kDelete, 3, 1, H("0007000000"), true, 1),
                                             mapT,
                                             MakeRows(kDelete, 3, 1, H("0007000000"), true, 1)};
    auto convert = [&](CBinlogDecoder& d) {
        Handle handle;
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        for (const std::string& e : events) {
            EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0)
                << d.ErrorText();
            out.push_back(sql);
        }
        return out;
    };
    auto bytesOf = [](const std::string& statement) {
        EXPECT_EQ(statement.rfind("BINLOG '", 0), 0u) << statement;
        EXPECT_EQ(statement.back(), '\'');
        std::string bytes;
        EXPECT_TRUE(DecodeBase64(statement.substr(8, statement.size() - 9), bytes));
        return bytes;
    };
    CBinlogDecoder d;
    const auto out = convert(d);
    ASSERT_EQ(out[3].size(), 1u);
    // The format description as logged, but for its creation time (a replaying session that
    // is told the server started anew drops its temporary tables), with its checksum anew.
    const std::string fde = bytesOf(out[3][0]);
    ASSERT_EQ(fde.size(), format.size());
    constexpr size_t kCreated = 19 + 52;
    EXPECT_EQ(fde.substr(0, kCreated), format.substr(0, kCreated));
    EXPECT_EQ(fde.substr(kCreated, 4), std::string(4, '\0'));
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(fde.data()), static_cast<uInt>(fde.size() - 4)));
    EXPECT_EQ(fde.substr(fde.size() - 4), std::string(reinterpret_cast<const char*>(&crc), 4));
    ASSERT_EQ(out[4].size(), 1u);
    EXPECT_EQ(bytesOf(out[4][0]), mapT + mapAudit + rowsT + rowsAudit);
    // The restore's classifier names the statement's first table; the format description
    // names none. A restore of some tables keeps their maps and rows alone.
    std::string database, table;
    EXPECT_FALSE(ReadBinlogStatementTable(out[3][0], database, table));
    ASSERT_TRUE(ReadBinlogStatementTable(out[4][0], database, table));
    EXPECT_EQ(database + "." + table, "db.t");
    std::string kept;
    auto keepOnly = [&](const char* name) {
        const BinlogRowsKept rows = KeepBinlogStatementTables(
            out[4][0], [&](const std::string&, const std::string& t) { return t == name; }, kept);
        EXPECT_NE(rows, BinlogRowsKept::kUnreadable);
        return rows == BinlogRowsKept::kPart  ? bytesOf(kept)
               : rows == BinlogRowsKept::kAll ? bytesOf(out[4][0])
                                              : std::string();
    };
    EXPECT_EQ(keepOnly("audit"), mapAudit + rowsAudit);
    EXPECT_EQ(keepOnly("t"), mapT + rowsT);
    EXPECT_EQ(keepOnly("none"), "");
    EXPECT_EQ(d.FirstApplierTable(), "`db`.`t`");
    // The next statement's rows go as SQL; the one after it, on `t` again, to the applier,
    // without the format description the session has.
    EXPECT_THAT(out[6], ::testing::Contains(HasSubstr("DELETE FROM `db`.`t` WHERE")));
    EXPECT_THAT(out[6], ::testing::Not(::testing::Contains(HasSubstr("BINLOG"))));
    ASSERT_EQ(out[8].size(), 1u);
    EXPECT_EQ(bytesOf(out[8][0]), mapT + events[8]);

    // A fragment of some databases leaves out the rows of the others, their map's USE too.
    CBinlogDecoder selective;
    selective.SetKeepsTable([](const std::string& db, const std::string&) { return db == "db"; });
    const auto selected = convert(selective);
    EXPECT_TRUE(selected[2].empty());
    ASSERT_EQ(selected[4].size(), 1u);
    EXPECT_EQ(bytesOf(selected[4][0]), mapT + rowsT);
}
