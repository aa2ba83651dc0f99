// Changes made on the test server, read back from its binary log, converted and replayed on a
// fresh copy of the database, must leave the copy equal to the source: every column type,
// every byte value, FULL and MINIMAL row images, statement-based events.
#include <gtest/gtest.h>

#include "support/BinlogReplay.h"
#include "support/TestServer.h"

using namespace binlogtest;

namespace {

// Every byte value, as a hexadecimal literal.
std::string AllBytes() {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int b = 0; b < 256; ++b) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

const char* const kTypesTable = R"(CREATE TABLE types (
    id INT NOT NULL PRIMARY KEY,
    ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, su SMALLINT UNSIGNED,
    mi MEDIUMINT, mu MEDIUMINT UNSIGNED, ii INT, iu INT UNSIGNED,
    bi BIGINT, bu BIGINT UNSIGNED, zf INT(10) UNSIGNED ZEROFILL,
    d65 DECIMAL(65,30), d10 DECIMAL(10,2), d5 DECIMAL(5,0) UNSIGNED,
    f FLOAT, dbl DOUBLE,
    b1 BIT(1), b10 BIT(10), b64 BIT(64),
    dt DATE, tm TIME, tm3 TIME(3), tm6 TIME(6), dtt DATETIME, dt2 DATETIME(2), dt6 DATETIME(6),
    ts TIMESTAMP NULL DEFAULT NULL, ts6 TIMESTAMP(6) NULL DEFAULT NULL, yr YEAR,
    cl CHAR(10) CHARACTER SET latin1, vl VARCHAR(20) CHARACTER SET latin1,
    cu CHAR(255) CHARACTER SET utf8mb4, vu VARCHAR(300) CHARACTER SET utf8mb4,
    bn BINARY(16), vb VARBINARY(300), tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB,
    tx TEXT CHARACTER SET latin1,
    e ENUM('a','b','c'), st SET('a','b','c','d','e','f','g','h','i'),
    j JSON, g GEOMETRY, p POINT,
    nothing INT
) ENGINE=InnoDB)";

// The columns after id, and three rows of values for them: the smallest, the largest, odd ones.
const char* const kTypesColumns =
    "ti, tu, si, su, mi, mu, ii, iu, bi, bu, zf, d65, d10, d5, f, dbl, b1, b10, b64, dt, tm, tm3, "
    "tm6, dtt, dt2, dt6, ts, ts6, yr, cl, vl, cu, vu, bn, vb, tb, bl, mb, lb, tx, e, st, j, g, p";

std::vector<std::string> TypeRows() {
    const std::string bytes = AllBytes();
    return {
        "(1, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, 0, "
        "-99999999999999999999999999999999999.999999999999999999999999999999, -99999999.99, 0, "
        "-3.40282e38, -1.7976931348623157e308, b'0', b'0000000000', b'0', '1000-01-01', "
        "'-838:59:59', '-838:59:59.000', '-00:00:00.000001', '1000-01-01 00:00:00', "
        "'1000-01-01 00:00:00.01', '1000-01-01 00:00:00.000001', '1970-01-01 00:00:01', "
        "'1970-01-01 00:00:01.000001', 1901, '', '', '', '', '', '', '', '', '', '', '', 'a', '', "
        "'[]', ST_GeomFromText('POINT(0 0)'), POINT(-1.5, 2.25))",
        "(2, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, "
        "9223372036854775807, 18446744073709551615, 4294967295, "
        "99999999999999999999999999999999999.999999999999999999999999999999, 99999999.99, 99999, "
        "3.40282e38, 1.7976931348623157e308, b'1', b'1111111111', "
        "b'1111111111111111111111111111111111111111111111111111111111111111', '9999-12-31', "
        "'838:59:59', '838:59:59.999', '-12:34:56.789012', '9999-12-31 23:59:59', "
        "'9999-12-31 23:59:59.99', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07', "
        "'2038-01-19 03:14:07.999999', 2155, 'abc ', 'x\\'y\\\\z\"', "
        "_utf8mb4 0xF09F9880C3A9, REPEAT(_utf8mb4 0xC3A9, 300), " +
            bytes.substr(0, 34) + ", " + bytes + ", " + bytes.substr(0, 2 + 255 * 2) + ", " +
            bytes + ", " + bytes + ", " + bytes + ", _latin1 " + bytes +
            ", 'c', 'a,c,i', '{\"k\": [1, 2.5, \"x\\\\\\\"y\"], \"n\": null}', "
            "ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'), POINT(1e300, -1e-300))",
        "(3, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, 7, 0.000000000000000000000000000001, 0.01, 1, "
        "3.14159274, 0.1, b'1', b'0000000001', b'1000000000000000000000000000000000000000000000000"
        "000000000000001', '0000-00-00', '00:00:00', '-00:00:01.5', '00:00:00.000001', "
        "'0000-00-00 00:00:00', '2012-03-15 13:45:01.5', '2012-03-15 13:45:01.123456', "
        "'0000-00-00 00:00:00', '2012-03-15 13:45:01.5', 0, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x00, "
        "0x00, 0x00, 0x00, 'x', NULL, '', 'null', NULL, NULL)",
    };
}

struct RoundTrip {
    std::vector<std::string> source;  // snapshot after the changes
    std::vector<std::string> replayed;
    std::vector<std::string> statements;
};

// Creates the database, notes the log position, runs `changes` (one statement each) in a
// session with `setup` applied, converts what the log got, recreates the database empty,
// replays and snapshots both.
void RunRoundTrip(const std::string& database, const std::vector<std::string>& setup,
                  const std::vector<std::string>& changes, RoundTrip& out) {
    CMySQLSession source;
    ASSERT_OPEN_SESSION(source);
    const std::string quoted = "`" + database + "`";
    ASSERT_EQ(source.Execute("DROP DATABASE IF EXISTS " + quoted, 1, 0), 0);
    ASSERT_EQ(source.Execute("CREATE DATABASE " + quoted, 1, 0), 0);
    ASSERT_EQ(source.Execute("USE " + quoted, 1, 0), 0);
    for (const std::string& sql : setup)
        ASSERT_EQ(source.Execute(sql, 1, 0), 0) << sql;
    const LogPosition from = CurrentPosition(source);
    for (const std::string& sql : changes) {
        const int rc = source.Execute(sql, 1, 0);
        std::string error;
        source.GetErrorText(error);
        ASSERT_EQ(rc, 0) << sql << "\n" << error;
    }
    const LogPosition to = CurrentPosition(source);
    out.source = Snapshot(source, database);
    out.statements = ConvertLogRange(source, from, to, database);
    ASSERT_FALSE(out.statements.empty());

    ASSERT_EQ(source.Execute("DROP DATABASE " + quoted, 1, 0), 0);
    ASSERT_EQ(source.Execute("CREATE DATABASE " + quoted, 1, 0), 0);
    {
        CMySQLSession replay;
        ASSERT_OPEN_SESSION(replay);
        Replay(replay, out.statements);
    }
    out.replayed = Snapshot(source, database);
    ASSERT_EQ(source.Execute("DROP DATABASE " + quoted, 1, 0), 0);
}

std::vector<std::string> TypesChanges() {
    std::vector<std::string> changes = {kTypesTable};
    for (const std::string& row : TypeRows()) {
        changes.push_back(std::string("INSERT INTO types (id, ") + kTypesColumns + ") VALUES " +
                          row);
    }
    changes.push_back("INSERT INTO types (id) VALUES (4)");  // every other column NULL
    // Updates found by every column of the before image, to and from NULL.
    changes.push_back(
        "UPDATE types SET ti = ti + 1, f = -f, dbl = dbl / 3, vb = REVERSE(vb), "
        "tm6 = '01:02:03.000004', ts6 = '2001-02-03 04:05:06.7' WHERE id = 3");
    changes.push_back(
        "UPDATE types SET bu = bu - 1, bl = NULL, j = '{\"a\": 1}', st = '' "
        "WHERE id = 2");
    changes.push_back("UPDATE types SET ti = 5, cl = 'now', g = POINT(3, 4) WHERE id = 4");
    changes.push_back("UPDATE types SET id = id + 10 WHERE id IN (1, 3)");
    changes.push_back("DELETE FROM types WHERE id = 11");
    changes.push_back("DELETE FROM types WHERE id = 2");
    return changes;
}

}  // namespace

TEST(BinlogReplay, EveryColumnTypeWithFullRowImages) {
    RoundTrip result;
    RunRoundTrip(testserver::UniqueDatabaseName(),
                 {"SET SESSION binlog_format = ROW", "SET SESSION binlog_row_image = FULL",
                  "SET SESSION time_zone = '+00:00'"},
                 TypesChanges(), result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
}

TEST(BinlogReplay, EveryColumnTypeWithMinimalRowImages) {
    RoundTrip result;
    RunRoundTrip(testserver::UniqueDatabaseName(),
                 {"SET SESSION binlog_format = ROW", "SET SESSION binlog_row_image = MINIMAL",
                  "SET SESSION time_zone = '+00:00'"},
                 TypesChanges(), result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
    // Only the key finds the row, only the changed columns are set.
    bool sawMinimalUpdate = false;
    for (const std::string& s : result.statements) {
        if (s.find("UPDATE ") != std::string::npos &&
            s.find("`types` SET `\", @C2, \"` = ") != std::string::npos) {
            sawMinimalUpdate = s.find(" AND ") == std::string::npos;
        }
    }
    EXPECT_TRUE(sawMinimalUpdate);
}

TEST(BinlogReplay, TablesWithoutKeysDuplicateRowsAndTwoTablesInOneStatement) {
    RoundTrip result;
    RunRoundTrip(
        testserver::UniqueDatabaseName(), {"SET SESSION binlog_format = ROW"},
        {"CREATE TABLE dup (a INT, b VARCHAR(5), c FLOAT)",
         "CREATE TABLE `odd``name` (`col``q` INT PRIMARY KEY, `x y` TEXT)",
         "CREATE TABLE bk (k BINARY(4) PRIMARY KEY, c CHAR(4), v INT)",
         "INSERT INTO bk VALUES (0x01000000, 'a  ', 1), (0x00000000, '', 2), "
         "(0x01020304, 'abcd', 3)",
         "UPDATE bk SET v = v + 10, c = 'b' WHERE k IN (0x01000000, 0x00000000, 0x01020304)",
         "DELETE FROM bk WHERE k = 0x00000000",
         "INSERT INTO dup VALUES (1, 'x', 0.1), (1, 'x', 0.1), (2, NULL, NULL), "
         "(NULL, NULL, NULL), (NULL, NULL, NULL)",
         "INSERT INTO `odd``name` VALUES (1, 'a'), (2, 'b')", "DELETE FROM dup WHERE a = 1 LIMIT 1",
         "UPDATE dup SET c = 2.5 WHERE a IS NULL LIMIT 1",
         "DELETE FROM dup WHERE a IS NULL AND c IS NULL",
         "UPDATE dup, `odd``name` SET dup.b = 'y', `odd``name`.`x y` = 'z' "
         "WHERE dup.a = 2 AND `odd``name`.`col``q` = 2",
         "DELETE FROM `odd``name` WHERE `col``q` = 1"},
        result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
}

TEST(BinlogReplay, StatementEventsWithTheirSessionState) {
    RoundTrip result;
    RunRoundTrip(
        testserver::UniqueDatabaseName(), {"SET SESSION binlog_format = STATEMENT"},
        {"CREATE TABLE s (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40) CHARACTER SET utf8mb4, "
         "r DOUBLE, d DATETIME(6), u BIGINT UNSIGNED, x DECIMAL(20,5), n INT)",
         "SET auto_increment_increment = 5, auto_increment_offset = 3",
         "INSERT INTO s (v) VALUES ('first'), ('second')",
         "SET @v = _utf8mb4 0xF09F9880, @big = CAST(18446744073709551615 AS UNSIGNED), "
         "@dec = -123.45678, @nul = NULL, @real = 2.5e-7",
         "INSERT INTO s (v, u, x, n, r) VALUES (@v, @big, @dec, @nul, @real)",
         "INSERT INTO s (r) VALUES (RAND())", "INSERT INTO s (v, d) VALUES ('now', NOW(6))",
         "SET time_zone = '+05:00'",
         "INSERT INTO s (v, d) VALUES ('tz', FROM_UNIXTIME(1000000000))",
         "INSERT INTO s (n) VALUES (LAST_INSERT_ID())", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'",
         "INSERT INTO s (v) VALUES ('back\\slash')", "SET foreign_key_checks = 0",
         "UPDATE s SET v = CONCAT(v, '!') WHERE id > 3"},
        result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
}

// Names with a double quote and a backslash, under ANSI_QUOTES and NO_BACKSLASH_ESCAPES: the
// replaying session has the sql_mode of the source's query events.
TEST(BinlogReplay, OddNamesUnderAnsiQuotesAndNoBackslashEscapes) {
    RoundTrip result;
    RunRoundTrip(testserver::UniqueDatabaseName(),
                 {"SET SESSION binlog_format = ROW",
                  "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES'"},
                 {"CREATE TABLE \"we\"\"ird\\name\" (\"c\"\"1\" INT PRIMARY KEY, \"d\\2\" "
                  "VARCHAR(5), \"e'3\" DATETIME, \"b\" BINARY(3))",
                  "INSERT INTO \"we\"\"ird\\name\" VALUES (1, 'a\\b', '2012-03-15 13:45:01', 'x'), "
                  "(2, '''', NULL, NULL)",
                  "UPDATE \"we\"\"ird\\name\" SET \"d\\2\" = 'q\"' WHERE \"c\"\"1\" = 1",
                  "DELETE FROM \"we\"\"ird\\name\" WHERE \"c\"\"1\" = 2"},
                 result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
}
