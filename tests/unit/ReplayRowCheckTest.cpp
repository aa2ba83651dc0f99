// Which replayed statements are checked for the row they must find, and when a miss is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/ReplayRowCheck.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;

namespace {

// The statements the converter writes for one UPDATE and one DELETE row of `db`.`table` (an
// INT and a VARCHAR column), with ANSI_QUOTES in the session when `ansi`; with `second`
// after rows of another table, so that the table's lookup variables carry a suffix.
std::vector<std::string> RowStatements(const std::string& db, const std::string& table, bool ansi,
                                       bool second) {
    MYSQL* handle = mysql_init(nullptr);
    CBinlogDecoder d;
    std::string status;
    status += char(1);
    PutLE(status, ansi ? 4 : 0, 8);  // sql_mode
    const std::string before = std::string("\0", 1) + std::string("\x01\x00\x00\x00", 4) + "\x01x";
    const std::string after = std::string("\0", 1) + std::string("\x02\x00\x00\x00", 4) + "\x01y";
    std::vector<std::string> events = {
        MakeFormatDescription("5.5.62-log", -1),
        MakeQuery("db", "BEGIN", false, status),
        MakeTableMap(3, db, table, {3, 15}, std::string("\x0a\x00", 2), false),
        MakeRows(24, 3, 2, before + after, false),
        MakeTableMap(3, db, table, {3, 15}, std::string("\x0a\x00", 2), false),
        MakeRows(25, 3, 2, before, false)};
    if (second) {
        events.insert(events.begin() + 2,
                      {MakeTableMap(4, db, "first", {3}, "", false),
                       MakeRows(23, 4, 1, std::string("\0\x05\x00\x00\x00", 5), false)});
    }
    std::vector<std::string> out, sql;
    std::vector<uint32_t> lengths;
    for (const std::string& e : events) {
        EXPECT_EQ(d.EventToSql(sql, lengths, handle,
                               reinterpret_cast<const unsigned char*>(e.data()), e.size()),
                  0)
            << d.ErrorText();
        out.insert(out.end(), sql.begin(), sql.end());
    }
    mysql_close(handle);
    return out;
}

}  // namespace

// Every UPDATE and DELETE the converter assembles is known with its table, whatever the
// quotes and names; nothing else is, a logged statement replayed from its text included.
TEST(ReplayRowCheck, KnowsTheConvertersRowStatements) {
    struct Case {
        const char* db;
        const char* table;
        bool ansi;
        bool second;
        const char* shown;
    } cases[] = {
        {"db", "t", false, false, "`db`.`t`"},
        {"db", "t", false, true, "`db`.`t`"},
        {"d`b'x", "a\"b", false, false, "`d``b'x`.`a\"b`"},
        {"d`b'x", "a'b", true, true, "`d``b'x`.`a'b`"},
        {"db", "t\\y", false, false, "`db`.`t\\y`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> kinds;
        for (const std::string& sql : RowStatements(c.db, c.table, c.ansi, c.second)) {
            std::string kind, table;
            uint64_t rows = 0;
            if (!ReadFragmentRowChange(sql, kind, table, rows))
                continue;
            EXPECT_EQ(table, c.shown) << sql;
            EXPECT_EQ(rows, 1u);
            kinds.push_back(kind);
        }
        EXPECT_THAT(kinds, ::testing::ElementsAre("UPDATE", "DELETE"));
    }
    std::string kind, table;
    uint64_t rows = 0;
    for (const char* other : {
             "SET @sql = CONCAT(\"INSERT INTO `db`.`t` VALUE(\", IF(@G1,'DEFAULT',\"1\"), \");\")",
             "SET @sql = CONCAT(\"SHOW VARIABLES;\")",
             "SET @sql = CONCAT(\"UPDATE t SET v = 1 WHERE id = 2\")",
             "SET @sql = CONCAT(\"UPDATE `db`.`t` SET `\"\", @C1\")",
             "SET @sql = IF(@STMT_RAN, 'SELECT 0', @sql)",
         }) {
        EXPECT_FALSE(ReadFragmentRowChange(other, kind, table, rows)) << other;
    }
}

// The table of every row statement the converter assembles, an INSERT included, is known by
// its names as they are, whatever the quotes; nothing else names a table.
TEST(ReplayRowCheck, NamesTheTableOfEveryAssembledRowStatement) {
    struct Case {
        const char* db;
        const char* table;
        bool ansi;
    } cases[] = {
        {"db", "t", false},
        {"d`b'x", "a\"b", false},
        {"d`b'x", "a'b", true},
        {"db", "t\\y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.db) + "." + c.table);
        std::vector<std::string> named;
        for (const std::string& sql : RowStatements(c.db, c.table, c.ansi, true)) {
            std::string database, table;
            if (ReadFragmentRowTable(sql, database, table))
                named.push_back(database + "." + table);
        }
        const std::string own = std::string(c.db) + "." + c.table;
        // The UPDATE, the check that it found its row, the DELETE and its check.
        EXPECT_THAT(named,
                    ::testing::ElementsAre(std::string(c.db) + ".first", own, own, own, own));
    }
    std::string database, table;
    ASSERT_TRUE(ReadFragmentRowTable(
        "SET @sql = CONCAT(\"INSERT DELAYED IGNORE INTO `db`.`t` VALUE(1);\")", database, table));
    EXPECT_EQ(database + "." + table, "db.t");
    for (const char* other : {
             "SET @sql = CONCAT(\"SHOW VARIABLES;\")",
             "SET @sql = CONCAT(\"INSERT LOW_PRIORITY INTO `db`.`t` VALUE(1);\")",
             "SET @sql = CONCAT(\"INSERT INTO t VALUE(1);\")",
             "SET @sql = IF(@STMT_RAN, 'SELECT 0', @sql)",
             "INSERT INTO `db`.`t` VALUES (1)",
         }) {
        EXPECT_FALSE(ReadFragmentRowTable(other, database, table)) << other;
    }
}

// The runner leaves out a guard while @sql holds one and sends an EXECUTE alone unless what
// it runs gives one result: it must know the converter's guard, and every assembly of a row
// statement or guard as giving one result. The classifier passes over the guard, PREPARE and
// EXECUTE as naming no table, and must never take a row statement for one of them.
TEST(ReplayRowCheck, KnowsTheConvertersGuardAndOneResultAssemblies) {
    // The converter's steps around a row statement, as a fragment holds them.
    const std::string guard = "SET @sql = CONCAT(\"SHOW VARIABLES;\")";
    const std::string guardInApostrophes = "SET @sql = CONCAT('SHOW VARIABLES;')";
    const std::string prepare = "PREPARE WEXLARRUN FROM @sql";
    const std::string execute = "EXECUTE WEXLARRUN";
    for (const bool ansi : {false, true}) {
        SCOPED_TRACE(ansi);
        size_t guards = 0, assemblies = 0, steps = 0;
        for (const std::string& sql : RowStatements("db", "t", ansi, false)) {
            const bool isGuard = sql == guard || sql == guardInApostrophes;
            guards += isGuard ? 1 : 0;
            EXPECT_EQ(IsFragmentGuard(sql), sql == guard) << sql;
            std::string database, table;
            const bool step = IsFragmentStepOfNoTable(sql);
            steps += step ? 1 : 0;
            EXPECT_EQ(step, isGuard || sql == prepare || sql == execute) << sql;
            EXPECT_FALSE(step && ReadFragmentRowTable(sql, database, table)) << sql;
            if (!IsFragmentAssembly(sql))
                continue;
            ++assemblies;
            EXPECT_TRUE(AssemblesSingleResult(sql)) << sql;
        }
        // Around each of the two row statements.
        EXPECT_GE(guards, 2u);
        EXPECT_GE(assemblies, 5u);
        EXPECT_GE(steps, 6u);  // the guards, and the PREPARE and EXECUTE of each
    }
    EXPECT_FALSE(AssemblesSingleResult("SET @sql = CONCAT(\"CALL `db`.`p`()\")"));
    EXPECT_FALSE(IsFragmentGuard("SET @sql = CONCAT('SHOW VARIABLES;')"));
    // The guard in apostrophes is a step too; near forms are not.
    EXPECT_TRUE(IsFragmentStepOfNoTable("SET @sql = CONCAT('SHOW VARIABLES;')"));
    for (const char* other : {
             "SET @sql = CONCAT('SHOW VARIABLES;\")",
             "SET @sql = CONCAT('SHOW VARIABLES;') ",
             "SET @sql = CONCAT('SHOW VARIABLES;'), @x = 1",
             "SET @sql = CONCAT(\"SHOW VARIABLES;\", \"DROP TABLE t;\")",
             "PREPARE WEXLARRUN FROM @other",
             "EXECUTE WEXLARRUN USING @a",
             "execute WEXLARRUN",
         }) {
        EXPECT_FALSE(IsFragmentStepOfNoTable(other)) << other;
    }
}

// A miss is told only after the EXECUTE of an assembled UPDATE or DELETE that matched no row
// on a session that counts matched rows, and only once.
TEST(ReplayRowCheck, ToldOnlyForAnAssembledChangeThatMatchedNothing) {
    const std::string update =
        "SET @sql = CONCAT(\"UPDATE `db`.`t` SET `\", @C1, \"` = \", IF(@G1,'DEFAULT',\"2\"), "
        "\" WHERE `\", @C1, \"` = 1 LIMIT 1;\")";
    const std::string insert =
        "SET @sql = CONCAT(\"INSERT INTO `db`.`t` VALUE(\", IF(@G1,'DEFAULT',\"1\"), \");\")";
    const CStatementOutcome ok{true, true, 0, 0};
    struct Step {
        std::string statement;
        CStatementOutcome outcome;
        int expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"matched nothing", {{update, ok, 0}, {"EXECUTE WEXLARRUN", ok, kReplayNoRowMatched}}},
        {"matched a row", {{update, ok, 0}, {"EXECUTE WEXLARRUN", {true, true, 0, 1}, 0}}},
        {"session without found rows",
         {{update, ok, 0}, {"EXECUTE WEXLARRUN", {true, false, 0, 0}, 0}}},
        {"a guard put a query in its place",
         {{update, ok, 0},
          {"SET @sql = IF(@STMT_RAN, 'SELECT 0', @sql)", ok, 0},
          {"EXECUTE WEXLARRUN", {true, true, 1, 0}, 0}}},
        {"the assignment failed", {{update, {}, 0}, {"EXECUTE WEXLARRUN", ok, 0}}},
        {"the execution failed", {{update, ok, 0}, {"EXECUTE WEXLARRUN", {}, 0}}},
        {"an insert", {{insert, ok, 0}, {"EXECUTE WEXLARRUN", ok, 0}}},
        {"told once",
         {{update, ok, 0},
          {"EXECUTE WEXLARRUN", ok, kReplayNoRowMatched},
          {"EXECUTE WEXLARRUN", ok, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReplayRowCheck check;
        std::string message;
        bool told = false;
        for (const Step& step : c.steps) {
            EXPECT_EQ(check.AfterStatement(step.statement, step.outcome, message), step.expected);
            told = told || step.expected == kReplayNoRowMatched;
        }
        if (told) {
            EXPECT_EQ(message,
                      "The replayed UPDATE of the table `db`.`t` matched no row: the destination "
                      "does not hold the row as the source had it.");
        } else {
            EXPECT_EQ(message, "");
        }
    }
}
