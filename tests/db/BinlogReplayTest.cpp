// Changes made on the test server, read back from its binary log, converted and replayed on a
// fresh copy of the database, must leave the copy equal to the source: every column type,
// every byte value, FULL and MINIMAL row images, statement-based events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/sql/SqlScriptParser.h"
#include "support/BinlogColumnTypes.h"
#include "support/BinlogReplay.h"
#include "support/TestServer.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/StatementRunner.h"

using namespace binlogtest;

namespace {

struct RoundTrip {
    std::vector<std::string> source;  // snapshot after the changes
    std::vector<std::string> replayed;
    std::vector<std::string> statements;
    // Replayed as a restore runs them: the statements the server received (its session's
    // Questions) and the requests the session sent.
    uint64_t questions = 0;
    uint64_t requests = 0;
    uint64_t inserts = 0;  // the INSERT statements among them
};

// Creates the database, notes the log position, runs `changes` (one statement each) in a
// session with `setup` applied, converts what the log got, recreates the database empty,
// replays (only the statements `keep` accepts, when given, as it leaves them: a selection may
// put the part it keeps in a statement's place) and snapshots both.
void RunRoundTrip(const std::string& database, const std::vector<std::string>& setup,
                  const std::vector<std::string>& changes, RoundTrip& out,
                  const std::function<bool(std::string&)>& keep = nullptr, bool batched = false) {
    CMySQLSession source;
    ASSERT_OPEN_SESSION(source);
    const std::string quoted = "`" + database + "`";
    ASSERT_EQ(source.Execute("DROP DATABASE IF EXISTS " + quoted), kSessionOk);
    ASSERT_EQ(source.Execute("CREATE DATABASE " + quoted), kSessionOk);
    ASSERT_EQ(source.Execute("USE " + quoted), kSessionOk);
    for (const std::string& sql : setup)
        ASSERT_EQ(source.Execute(sql), kSessionOk) << sql;
    const LogPosition from = CurrentPosition(source);
    for (const std::string& sql : changes) {
        const int rc = source.Execute(sql);
        std::string error;
        source.GetErrorText(error);
        ASSERT_EQ(rc, 0) << sql << "\n" << error;
    }
    const LogPosition to = CurrentPosition(source);
    out.source = Snapshot(source, database);
    out.statements = ConvertLogRange(source, from, to, database);
    ASSERT_FALSE(out.statements.empty());

    ASSERT_EQ(source.Execute("DROP DATABASE " + quoted), kSessionOk);
    ASSERT_EQ(source.Execute("CREATE DATABASE " + quoted), kSessionOk);
    {
        CMySQLSession replay;
        replay.Connector.FoundRows = 1;
        ASSERT_OPEN_SESSION(replay);
        std::vector<std::string> kept;
        for (std::string sql : out.statements) {
            if (!keep || keep(sql))
                kept.push_back(std::move(sql));
        }
        if (batched) {
            // As a restore runs them: several statements to a round trip.
            CLogRecord record;
            std::string errors;
            const auto questions = [&replay] {
                return std::stoull(QueryValue(replay, "SHOW SESSION STATUS LIKE 'Questions'", 1));
            };
            const auto inserts = [&replay] {
                return std::stoull(QueryValue(replay, "SHOW SESSION STATUS LIKE 'Com_insert'", 1));
            };
            const uint64_t insertsBefore = inserts();
            const uint64_t questionsBefore = questions();
            const uint64_t requestsBefore = replay.Requests();
            CStatementRunner runner(replay, &record, &errors, false, 0, nullptr);
            for (const std::string& sql : kept)
                ASSERT_EQ(runner.Add(sql), kScriptDone) << errors;
            ASSERT_EQ(runner.Finish(), kScriptDone) << errors;
            out.requests = replay.Requests() - requestsBefore;
            out.questions = questions() - questionsBefore - 1;  // not the question of the count
            out.inserts = inserts() - insertsBefore;
        } else {
            Replay(replay, kept);
        }
    }
    out.replayed = Snapshot(source, database);
    ASSERT_EQ(source.Execute("DROP DATABASE " + quoted), kSessionOk);
}

// RunRoundTrip of `changes` logged in ROW format into a fresh database, replayed as a restore
// runs them; the replayed database must equal the source.
void RunRestoreRoundTrip(const std::vector<std::string>& changes, RoundTrip& out) {
    RunRoundTrip(testserver::UniqueDatabaseName(), {"SET SESSION binlog_format = ROW"}, changes,
                 out, nullptr, true);
    if (!::testing::Test::HasFatalFailure()) {
        EXPECT_EQ(out.replayed, out.source) << SnapshotDifference(out.source, out.replayed);
    }
}

std::vector<std::string> TypesChanges() {
    std::vector<std::string> changes = {kTypesTable};
    for (const std::string& insert : TypeInserts())
        changes.push_back(insert);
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
    // Statements over many rows, each row found by every column of its before image.
    for (std::string insert : TypeInserts())
        changes.push_back(insert.replace(insert.find("VALUES (") + 8, 0, "10"));
    changes.push_back("UPDATE types SET nothing = id, ti = NULL WHERE id <> 13");
    changes.push_back("DELETE FROM types WHERE id > 100 AND id < 103");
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
    // The changes of several rows went as statements over many rows.
    for (const char* start : {"SET @sql = CONCAT(\"UPDATE (SELECT ",
                              "SET @sql = CONCAT(\"DELETE WEXLARTABLE FROM (SELECT "}) {
        EXPECT_TRUE(std::any_of(result.statements.begin(), result.statements.end(),
                                [start](const std::string& s) { return s.rfind(start, 0) == 0; }))
            << start;
    }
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

// The rows statements of a table look its columns up once and then rely on what the replaying
// session holds. Columns renamed in place (same types, other names) and user variables set by
// a replayed statement must make the next rows look up again.
TEST(BinlogReplay, LookupsFollowRenamedColumnsAndUserVariables) {
    RoundTrip result;
    RunRoundTrip(
        testserver::UniqueDatabaseName(), {"SET SESSION binlog_format = ROW"},
        {"CREATE TABLE t (a INT, b INT, c VARCHAR(5))",
         "INSERT INTO t VALUES (1, 2, 'x'), (1, 2, 'x'), (3, -4, NULL)",
         "UPDATE t SET a = a + 10 WHERE b = 2 LIMIT 1",
         "ALTER TABLE t CHANGE a z INT, CHANGE b a INT", "ALTER TABLE t CHANGE z b INT",
         "UPDATE t SET a = a + 100 WHERE c = 'x'", "SET SESSION binlog_format = STATEMENT",
         "SET @C1 = 'c', @C2 = 'c', @UN2 = 1",
         "INSERT INTO t (c, a) VALUES (CONCAT(@C1, @C2), @UN2)", "SET SESSION binlog_format = ROW",
         "DELETE FROM t WHERE c IS NULL", "UPDATE t SET b = 7 WHERE c = 'cc'"},
        result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
}

// Transactions that alternate between tables look each table's columns up once, and a column
// renamed between two events of a table is looked up again; replayed several statements to a
// round trip, as a restore runs them, the copy equals the source.
TEST(BinlogReplay, AlternatingTablesInTransactionsReplayedInBatches) {
    RoundTrip result;
    std::vector<std::string> changes = {
        "CREATE TABLE c (id INT PRIMARY KEY, name VARCHAR(20), balance DECIMAL(10,2), "
        "n INT UNSIGNED)",
        "CREATE TABLE o (id INT AUTO_INCREMENT PRIMARY KEY, c INT, amount DECIMAL(10,2))",
        "CREATE TABLE e (id INT AUTO_INCREMENT PRIMARY KEY, kind VARCHAR(10), ref INT)",
        "INSERT INTO c VALUES (1, 'one', 0, 0), (2, 'two', 0, 4294967295)"};
    for (int i = 1; i <= 6; ++i) {
        const std::string n = std::to_string(i);
        const std::string who = std::to_string(i % 2 + 1);
        if (i == 4) {
            // A migration some time after the rows.
            changes.push_back("DO SLEEP(1)");
            changes.push_back("ALTER TABLE c CHANGE name label VARCHAR(20)");
        }
        changes.insert(changes.end(),
                       {"BEGIN", "INSERT INTO o (c, amount) VALUES (" + who + ", " + n + ".5)",
                        "UPDATE c SET balance = balance + " + n +
                            ".5, n = IF(n > 0, n - 1, 7) WHERE id = " + who,
                        "INSERT INTO e (kind, ref) VALUES ('order', " + n + ")",
                        "DELETE FROM e WHERE ref = " + std::to_string(i - 1), "COMMIT"});
    }
    RunRestoreRoundTrip(changes, result);
    if (HasFatalFailure())
        return;
    // Each table's names (`c` and `e` are written by UPDATE or DELETE, which name columns) and
    // whether its INSERTs may go without them (`o` and `e`; `c`'s rows were logged before its
    // definition of now, which says nothing of them) are looked up once before the rename and
    // once after it.
    size_t nameLookups = 0, plainLookups = 0;
    for (const std::string& s : result.statements) {
        nameLookups += s.rfind("SET @C1", 0) == 0;
        plainLookups += s.rfind("SET @PLAIN", 0) == 0;
    }
    EXPECT_EQ(nameLookups, 4u) << ::testing::PrintToString(result.statements);
    EXPECT_EQ(plainLookups, 4u) << ::testing::PrintToString(result.statements);
}

// An application's small transactions (an INSERT, an UPDATE and an INSERT each), replayed as a
// restore runs them: each table's lookups are read once, the statements the rows assemble go in
// place of their PREPARE and EXECUTE, and many transactions go in one round trip. A change that
// brings back a lookup or a round trip per row statement shows in these counts.
TEST(BinlogReplay, SmallTransactionsReplayInFewStatementsAndRoundTrips) {
    constexpr int kTransactions = 60;
    std::vector<std::string> changes = {
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, "
        "balance DECIMAL(12,2) NOT NULL, orders INT UNSIGNED NOT NULL, updated DATETIME)",
        "CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, customer INT NOT NULL, "
        "amount DECIMAL(12,2) NOT NULL, note VARCHAR(60) NULL)",
        "CREATE TABLE events (id BIGINT AUTO_INCREMENT PRIMARY KEY, kind VARCHAR(20) NOT NULL, "
        "ref INT NOT NULL, at DATETIME(3) NOT NULL)",
        "INSERT INTO customers SELECT seq, CONCAT('c', seq), 0, 0, NULL FROM seq_1_to_50",
        "DO SLEEP(1)"};  // the application's rows come later than its tables
    for (int i = 1; i <= kTransactions; ++i) {
        const std::string n = std::to_string(i), c = std::to_string(i % 50 + 1);
        changes.insert(
            changes.end(),
            {"BEGIN",
             "INSERT INTO orders (customer, amount, note) VALUES (" + c + ", " + n + ".25, " +
                 (i % 3 == 0 ? "NULL" : "'order " + n + "'") + ")",
             "UPDATE customers SET balance = balance + " + n +
                 ".25, orders = orders + 1, updated = NOW() WHERE id = " + c,
             "INSERT INTO events (kind, ref, at) VALUES ('order', " + n + ", NOW(3))", "COMMIT"});
    }
    RoundTrip result;
    RunRestoreRoundTrip(changes, result);
    if (HasFatalFailure())
        return;
    // A transaction's own six statements (its brackets, its three rows and the probe after its
    // UPDATE that would stop the server had the UPDATE found no row), beside what the fragment
    // does once: its session's settings, the start state's rows, each table's lookups (read from
    // the server a few times as they are made). A lookup read again for each row statement, or
    // a round trip of its own for each, would add three per transaction.
    EXPECT_LE(result.questions, 6u * kTransactions + 100) << result.questions;
    EXPECT_LE(result.requests, 30u) << result.requests;
}

// The rows of one logged INSERT are written in statements of a few rows; replayed as a restore
// runs them, the statements of one transaction into one table go to the server as one (the
// first one of a run alone, as the table is looked up once its second comes), byte values and
// NULLs unchanged.
TEST(BinlogReplay, RowsOfOneInsertReplayAsOneStatement) {
    std::vector<std::string> changes = {
        "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40) NULL, b VARBINARY(8) NULL, "
        "d DECIMAL(8,2) NOT NULL)",
        "DO SLEEP(1)",
        "INSERT INTO t SELECT seq, IF(seq % 7 = 0, NULL, CONCAT('v''', seq, ' \\\\ é')), "
        "UNHEX(CONCAT('00', HEX(seq), '27FF')), seq / 4 FROM seq_1_to_95",
        "BEGIN",
        "INSERT INTO t SELECT seq, CONCAT('w', seq), NULL, -seq FROM seq_101_to_135",
        "UPDATE t SET d = d + 1 WHERE id = 1",
        "INSERT INTO t SELECT seq, 'x', '', 0 FROM seq_201_to_224",
        "COMMIT"};
    RoundTrip result;
    RunRestoreRoundTrip(changes, result);
    if (HasFatalFailure())
        return;
    // Written as 10 + 4 + 3 statements of up to ten rows.
    size_t written = 0;
    for (const std::string& s : result.statements)
        written += s.find("@PLAIN, \"VALUE(") != std::string::npos;
    EXPECT_EQ(written, 17u) << ::testing::PrintToString(result.statements);
    EXPECT_EQ(result.inserts, 4u);
}

// A statement of joined rows that fails runs again as the statements it was made of, so that
// the one that fails is reported as its own and the others' rows are stored, as they would
// have been had each run alone.
TEST(BinlogReplay, JoinedRowsThatFailRunAgainOneByOne) {
    const std::string database = testserver::UniqueDatabaseName();
    const std::string quoted = "`" + database + "`";
    CMySQLSession source;
    ASSERT_OPEN_SESSION(source);
    ASSERT_EQ(source.Execute("CREATE DATABASE " + quoted), kSessionOk);
    ASSERT_EQ(source.Execute("USE " + quoted), kSessionOk);
    ASSERT_EQ(source.Execute("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) NOT NULL)"),
              kSessionOk);
    ASSERT_EQ(source.Execute("SET SESSION binlog_format = ROW"), kSessionOk);
    ASSERT_EQ(source.Execute("DO SLEEP(1)"), kSessionOk);
    const LogPosition from = CurrentPosition(source);
    ASSERT_EQ(source.Execute("INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_45"),
              kSessionOk);
    const std::vector<std::string> statements =
        ConvertLogRange(source, from, CurrentPosition(source), database);
    // The replaying table already holds row 25, which the third statement of ten rows writes.
    ASSERT_EQ(source.Execute("DELETE FROM t WHERE id <> 25"), kSessionOk);
    ASSERT_EQ(source.Execute("UPDATE t SET v = 'kept'"), kSessionOk);
    CMySQLSession replay;
    replay.Connector.FoundRows = 1;
    ASSERT_OPEN_SESSION(replay);
    CLogRecord record;
    std::string errors;
    {
        CStatementRunner runner(replay, &record, &errors, true, 0, nullptr);
        for (const std::string& sql : statements)
            ASSERT_EQ(runner.Add(sql), kScriptDone) << errors;
        ASSERT_EQ(runner.Finish(), kScriptDone) << errors;
    }
    EXPECT_EQ(QueryValue(source,
                         "SELECT CONCAT(COUNT(*), ' ', MIN(id), ' ', MAX(id), ' ', "
                         "SUM(v = 'kept'), ' ', SUM(id BETWEEN 21 AND 30)) FROM t"),
              "36 1 45 1 1");
    // One failure, of the statement of rows 21 to 30.
    EXPECT_THAT(errors, ::testing::HasSubstr("Duplicate entry '25'"));
    EXPECT_THAT(errors, ::testing::HasSubstr("(21,"));
    EXPECT_EQ(errors.find("Duplicate entry", errors.find("Duplicate entry") + 1), std::string::npos)
        << errors;
    ASSERT_EQ(source.Execute("DROP DATABASE " + quoted), kSessionOk);
}

// An UPDATE assigns only the columns its rows change, and always the TIMESTAMP and DATETIME
// columns, which the replaying server would otherwise set ON UPDATE to its own time.
TEST(BinlogReplay, UpdatesAssignTheColumnsTheirRowsChange) {
    RoundTrip result;
    RunRestoreRoundTrip(
        {"CREATE TABLE u (id INT PRIMARY KEY, a INT, b VARCHAR(40), "
         "ts TIMESTAMP(6) NOT NULL DEFAULT '2001-01-01 00:00:00' ON UPDATE "
         "CURRENT_TIMESTAMP(6), dt DATETIME NULL ON UPDATE CURRENT_TIMESTAMP)",
         "INSERT INTO u VALUES (1, 1, 'one unchanged text', DEFAULT, NULL), "
         "(2, 2, 'two unchanged text', DEFAULT, '2002-02-02 02:02:02'), "
         "(3, 3, 'three', DEFAULT, NULL)",
         "SET TIMESTAMP = 1000000000.5", "UPDATE u SET a = a + 1", "SET TIMESTAMP = 1100000000",
         "UPDATE u SET b = 'changed text' WHERE id = 2",
         "UPDATE u SET a = 10, b = 'both' WHERE id IN (1, 3)", "SET TIMESTAMP = DEFAULT"},
        result);
    if (HasFatalFailure())
        return;
    // The second UPDATE assigns `b` and the two temporal columns, not `id` or `a`.
    bool found = false;
    for (const std::string& s : result.statements) {
        if (s.find("_binary'changed text'") == std::string::npos)
            continue;
        found = true;
        const std::string set = s.substr(0, s.find(" WHERE "));
        for (const char* column : {"@C1,", "@C2,"})
            EXPECT_EQ(set.find(column), std::string::npos) << s;
        for (const char* column : {"@C3,", "@C4,", "@C5,"})
            EXPECT_NE(set.find(column), std::string::npos) << s;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(result.statements);
}

// A statement over many rows names the value before of an assigned column that none of its
// rows changes (a DATETIME the UPDATE leaves alone) instead of writing the value again; where
// rows change it (the UPDATE, or ON UPDATE), they write their own value.
TEST(BinlogReplay, AColumnNoRowChangesIsAssignedItsValueBefore) {
    RoundTrip result;
    RunRestoreRoundTrip(
        {"CREATE TABLE v (id INT PRIMARY KEY, a INT, d DATETIME(3) NULL, "
         "e DATETIME NULL ON UPDATE CURRENT_TIMESTAMP)",
         "INSERT INTO v SELECT seq, seq, IF(seq % 3 = 0, NULL, '2020-02-29 10:00:00.125' + "
         "INTERVAL seq DAY), NULL FROM seq_1_to_40",
         "UPDATE v SET a = a + 1", "UPDATE v SET d = d + INTERVAL 1 SECOND WHERE id <= 20"},
        result);
    if (HasFatalFailure())
        return;
    int kept = 0, written = 0;
    for (const std::string& s : result.statements) {
        if (s.find("UPDATE (SELECT") == std::string::npos)
            continue;
        const std::string set = s.substr(s.rfind(" SET "));
        if (s.find("AS `a3`") == std::string::npos &&
            set.find("WEXLARROWS.`b3`") != std::string::npos)
            ++kept;
        if (s.find("AS `a3`") != std::string::npos &&
            set.find("WEXLARROWS.`a3`") != std::string::npos)
            ++written;
    }
    EXPECT_EQ(kept, 1) << ::testing::PrintToString(result.statements);
    EXPECT_EQ(written, 1) << ::testing::PrintToString(result.statements);
}

// A restore of one table out of a fragment (the restore's own selection rule) leaves out the
// rows statements of the others but keeps the lookups, which name no table: the table it
// restores replays exactly, also where its rows and another table's alternate.
TEST(BinlogReplay, SelectiveReplayOfOneTable) {
    const std::string database = testserver::UniqueDatabaseName();
    CBackupObjectsBlock selection;
    CDatabaseItem item;
    item.Name = database;
    item.SelectState = kSelectPartly;
    for (const auto& [table, state] : {std::pair{"a", kSelectAll}, std::pair{"b", kSelectNone}}) {
        CDatabaseObjectItem object;
        object.Name = table;
        object.SelectState = state;
        item.arrTableList.push_back(object);
    }
    selection.arrDatabase.push_back(item);
    CSqlScriptParser parser;
    std::vector<std::string> left;
    auto keep = [&](std::string& sql) {
        if (StatementInSelection(parser, sql, selection, NewContents::kDropped) == kStatementKept)
            return true;
        left.push_back(sql);
        return false;
    };
    RoundTrip result;
    RunRoundTrip(database, {"SET SESSION binlog_format = ROW"},
                 {"CREATE TABLE a (id INT PRIMARY KEY, v INT)",
                  "CREATE TABLE b (id INT PRIMARY KEY, v INT, w INT)",
                  "INSERT INTO a VALUES (1, -1), (2, 2)", "INSERT INTO b VALUES (1, 10, -10)",
                  "BEGIN", "UPDATE a SET v = v + 1", "UPDATE b SET v = v + 1, w = -w",
                  "UPDATE a SET v = v * 2", "COMMIT", "DELETE FROM b WHERE id = 1",
                  "UPDATE a SET v = -v WHERE id = 2", "DELETE FROM a WHERE id = 1"},
                 result, keep);
    if (HasFatalFailure())
        return;
    std::vector<std::string> source;
    for (const std::string& line : result.source) {
        if (line.rfind("a:", 0) == 0 || line.rfind("a checksum", 0) == 0)
            source.push_back(line);
    }
    EXPECT_EQ(result.replayed, source) << SnapshotDifference(source, result.replayed);
    // What was left out: the statements of `b` (its creation, three rows statements and the
    // checks after its UPDATE and DELETE), nothing else.
    ASSERT_EQ(left.size(), 6u) << ::testing::PrintToString(left);
    EXPECT_EQ(left[0].rfind("CREATE TABLE b ", 0), 0u) << left[0];
    for (size_t i = 1; i < left.size(); ++i)
        EXPECT_NE(left[i].find("`.`b` "), std::string::npos) << left[i];
}

// Generated columns take no value but DEFAULT: an INSERT or UPDATE that assigned the logged
// values to them would be refused. They stay in the WHERE, where a stored one may be the key.
TEST(BinlogReplay, GeneratedColumnsWithFullAndMinimalRowImages) {
    for (const char* image : {"FULL", "MINIMAL", "NOBLOB"}) {
        SCOPED_TRACE(image);
        RoundTrip result;
        RunRoundTrip(
            testserver::UniqueDatabaseName(),
            {"SET SESSION binlog_format = ROW",
             std::string("SET SESSION binlog_row_image = ") + image},
            {"CREATE TABLE g (id INT PRIMARY KEY, a INT, b VARCHAR(10), t TEXT, "
             "v INT AS (a * 2) VIRTUAL, s VARCHAR(20) AS (CONCAT(b, '!')) STORED)",
             "CREATE TABLE gk (a INT, b VARCHAR(5), v VARCHAR(12) AS (CONCAT(b, a)) VIRTUAL)",
             "INSERT INTO g (id, a, b, t) VALUES (1, 2, 'x', 'long'), (2, NULL, NULL, NULL), "
             "(3, 5, 'y', NULL)",
             "INSERT INTO g (id, a) VALUES (4, 7)",
             "UPDATE g SET a = a + 1, b = 'z' WHERE id IN (1, 4)",
             "UPDATE g SET t = 'text' WHERE id = 3", "DELETE FROM g WHERE id = 2",
             "INSERT INTO gk (a, b) VALUES (1, 'p'), (1, 'p'), (2, NULL)",
             "UPDATE gk SET a = 3 WHERE b = 'p' LIMIT 1", "DELETE FROM gk WHERE a = 2"},
            result);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(RowsOnly(result.replayed), RowsOnly(result.source))
            << SnapshotDifference(result.source, result.replayed);
    }
}

// Without a primary key or a unique key of NOT NULL columns the WHERE compares strings by their
// bytes: under a case-insensitive collation 'a' and 'A ' are equal, and the wrong one of them
// would be changed. A table with a key keeps the collation's comparison.
TEST(BinlogReplay, RowsOfKeylessTablesAreFoundByTheirBytes) {
    RoundTrip result;
    RunRoundTrip(
        testserver::UniqueDatabaseName(), {"SET SESSION binlog_format = ROW"},
        {"CREATE TABLE nk (v VARCHAR(5) COLLATE utf8mb4_general_ci, c CHAR(3) COLLATE "
         "utf8mb4_general_ci, t TEXT COLLATE utf8mb4_general_ci, n INT)",
         "CREATE TABLE uk (u INT UNIQUE, v VARCHAR(5) COLLATE utf8mb4_general_ci, n INT)",
         // Each change is to the second of two rows that the collation holds equal.
         "INSERT INTO nk VALUES ('a', 'x', 'T', 1), ('A ', 'x', 't ', 1), "
         "('b', 'y', 'U', 3), ('B ', 'y', 'u ', 3)",
         "INSERT INTO uk VALUES (NULL, 'a', 1), (NULL, 'A ', 1)",
         "UPDATE nk SET n = 2 WHERE BINARY v = 'A '", "DELETE FROM nk WHERE BINARY v = 'B '",
         "UPDATE uk SET n = 2 WHERE BINARY v = 'A '"},
        result);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(result.replayed, result.source) << SnapshotDifference(result.source, result.replayed);
    // The unique key of `uk` allows NULLs, so it does not find rows: that table is compared by
    // bytes too.
    bool keylessUpdate = false;
    for (const std::string& sql : result.statements) {
        if (sql.find("UPDATE `") != std::string::npos &&
            sql.find("`.`nk` SET") != std::string::npos)
            keylessUpdate = sql.find(" AND \", @BYTEWISE, \"`\", @C2") != std::string::npos;
    }
    EXPECT_TRUE(keylessUpdate);
}

// Triggers of the replaying server fire on replayed rows; the log already holds what the
// source's triggers wrote and did. MariaDB marks a table that has triggers and logs the
// statement's text: that statement is replayed instead, and its logged rows run only where a
// selective restore left the statement out.
TEST(BinlogReplay, StatementsOfTablesWithTriggersReplayOnce) {
    std::vector<std::string> changes = TableWithTriggers();
    for (const char* sql : {
             "CREATE TABLE a (k INT PRIMARY KEY, x INT)",
             "CREATE TABLE b (k INT PRIMARY KEY, y INT)",
             "SET SESSION binlog_format = ROW",
             "INSERT INTO t (v, s) VALUES (1, 'a'), (2, 'b'), (3, 'it''s \\\\ \"q\"')",
             "UPDATE t SET s = CONCAT(s, '+') WHERE id <= 2",
             "DELETE FROM t WHERE id = 1",
             "INSERT INTO a VALUES (1, 1), (2, 2)",
             "INSERT INTO b VALUES (1, 10), (2, 20)",
             "UPDATE a, b SET a.x = a.x + 1, b.y = b.y + 1 WHERE a.k = b.k",
             // Mixed format logs these rows too: the trigger writes an AUTO_INCREMENT table.
             "SET SESSION binlog_format = MIXED",
             "INSERT INTO t (v, s) VALUES (7, 'mixed')",
         }) {
        changes.push_back(sql);
    }
    // One statement at a time, and as the restore runs them, several to a round trip (where a
    // BINLOG statement must go alone: the server ran what came after it in its packet twice).
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one at a time");
        RoundTrip result;
        RunRoundTrip(testserver::UniqueDatabaseName(), {}, changes, result, nullptr, batched);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(result.replayed, result.source)
            << SnapshotDifference(result.source, result.replayed);
        // Their rows go to the server's row applier, which fires none of the replaying server's
        // triggers.
        EXPECT_THAT(result.statements, ::testing::Contains(::testing::StartsWith("BINLOG '")));
    }

    // A restore of `audit` alone runs the rows the triggers logged; one of `t` alone its own
    // rows, and nothing of `audit`.
    for (const char* kept : {"audit", "t"}) {
        SCOPED_TRACE(kept);
        const std::string database = testserver::UniqueDatabaseName();
        CBackupObjectsBlock selection;
        CDatabaseItem item;
        item.Name = database;
        item.SelectState = kSelectPartly;
        for (const char* table : {"t", "audit", "a", "b"}) {
            CDatabaseObjectItem object;
            object.Name = table;
            object.SelectState = std::string(table) == kept ? kSelectAll : kSelectNone;
            item.arrTableList.push_back(object);
        }
        selection.arrDatabase.push_back(item);
        CSqlScriptParser parser;
        // The tables are made as the full backup of a selective chain would have left them;
        // the rows of a statement that changed both tables run for the selected one alone.
        auto keep = [&](std::string& sql) {
            if (sql.rfind("CREATE ", 0) == 0)
                return true;
            CSelectedStatement selected;
            SelectStatement(parser, sql, selection, NewContents::kDropped, StoredNames::kExact,
                            selected);
            if (!selected.Statement.empty())
                sql = selected.Statement;
            return selected.Verdict == kStatementKept;
        };
        RoundTrip selective;
        RunRoundTrip(database, {}, changes, selective, keep);
        if (HasFatalFailure())
            return;
        std::vector<std::string> source, replayed;
        for (const std::string& line : selective.source) {
            if (line.rfind(std::string(kept) + ":", 0) == 0)
                source.push_back(line);
        }
        // Nothing of the tables left out.
        for (const std::string& line : selective.replayed) {
            const bool keptTable = line.rfind(std::string(kept) + ":", 0) == 0;
            EXPECT_TRUE(keptTable || line.find(" checksum ") != std::string::npos) << line;
        }
        for (const std::string& line : selective.replayed) {
            if (line.rfind(std::string(kept) + ":", 0) == 0)
                replayed.push_back(line);
        }
        EXPECT_EQ(replayed, source) << SnapshotDifference(source, replayed);
    }
}
