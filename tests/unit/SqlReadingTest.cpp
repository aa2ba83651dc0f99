// The one reader of statement texts: comments, quotes, backslashes, version comments and
// character sets as the session that sent a statement reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"

namespace {

CSqlReading Reading(bool ansi, bool noEscapes, uint32_t version = 0, bool mariaDb = true,
                    std::string charset = {}) {
    CSqlReading r;
    r.AnsiQuotes = ansi;
    r.NoBackslashEscapes = noEscapes;
    r.SourceVersion = version;
    r.MariaDb = mariaDb;
    r.Charset = std::move(charset);
    return r;
}

}  // namespace

TEST(SqlReading, StatementsReadAsTheirSessionReadsThem) {
    struct Case {
        const char* statement;
        CSqlReading reading;
        const char* plain;    // PlainStatementText
        const char* keyword;  // RunningKeyword
    };
    const CSqlReading plain;
    const Case cases[] = {
        // Line comments before the verb, as migration tools send them.
        {"-- 0042 drop legacy counter\nALTER TABLE posts DROP COLUMN legacy", plain,
         "ALTER TABLE posts DROP COLUMN legacy", "alter"},
        {"# 0043\nALTER TABLE posts ADD UNIQUE (body)", plain,
         "ALTER TABLE posts ADD UNIQUE (body)", "alter"},
        {"--\tx\nDROP TABLE t", plain, "DROP TABLE t", "drop"},
        // "--" without a blank after it is two minus signs.
        {"SELECT 5--2", plain, "SELECT 5--2", "select"},
        {"SELECT 5 -- 2\n+1", plain, "SELECT 5 +1", "select"},
        // Names in backquotes need no blank before them, and blanks around the dot name
        // nothing.
        {"ALTER TABLE`t`ADD c INT", plain, "ALTER TABLE `t` ADD c INT", "alter"},
        {"RENAME TABLE`a`TO`b`", plain, "RENAME TABLE `a` TO `b`", "rename"},
        {"ALTER TABLE `db` . `t` ADD c INT", plain, "ALTER TABLE `db`.`t` ADD c INT", "alter"},
        {"ALTER TABLE db .t ADD c INT", plain, "ALTER TABLE db.t ADD c INT", "alter"},
        // Under ANSI_QUOTES "..." is a name; else a string.
        {"INSERT INTO \"v\" VALUES (10)", Reading(true, false), "INSERT INTO `v` VALUES (10)",
         "insert"},
        {"INSERT INTO \"v\" VALUES (10)", plain, "INSERT INTO \"v\" VALUES (10)", "insert"},
        {"INSERT INTO \"a`b\"\"c\" VALUES (1)", Reading(true, false),
         "INSERT INTO `a``b\"c` VALUES (1)", "insert"},
        // Under NO_BACKSLASH_ESCAPES a backslash ends nothing: the string closes at its quote.
        {"UPDATE t SET p = 'C:\\' WHERE id = 1", Reading(false, true),
         "UPDATE t SET p = 'C:\\\\' WHERE id = 1", "update"},
        {"UPDATE t SET p = 'it\\'s' WHERE id = 1", plain, "UPDATE t SET p = 'it\\'s' WHERE id = 1",
         "update"},
        // Version comments hold code where the source's version reaches theirs.
        {"/*!50100 ALTER TABLE t ADD c INT */", Reading(false, false, 101106),
         "ALTER TABLE t ADD c INT", "alter"},
        {"/*!80023 ALTER TABLE t ADD c INT */ SELECT 1", Reading(false, false, 50744, false),
         "SELECT 1", "select"},
        {"/*M!100600 ALTER TABLE t ADD c INT */ SELECT 1", Reading(false, false, 80036, false),
         "SELECT 1", "select"},
        {"/*M!100600 ALTER TABLE t ADD c INT */", Reading(false, false, 101106),
         "ALTER TABLE t ADD c INT", "alter"},
        // SET STATEMENT ... FOR runs the statement after it.
        {"SET STATEMENT max_statement_time=100 FOR INSERT INTO o VALUES (1)", plain,
         "SET STATEMENT max_statement_time=100 FOR INSERT INTO o VALUES (1)", "insert"},
        {"/* hint */ SET STATEMENT a=(SELECT 1 FOR UPDATE), b=2 FOR DELETE FROM o", plain,
         "SET STATEMENT a=(SELECT 1 FOR UPDATE), b=2 FOR DELETE FROM o", "delete"},
        {"SET @@session.sql_mode = 'ANSI'", plain, "SET @@session.sql_mode = 'ANSI'", "set"},
        // A latin1 client's name in UTF-8.
        {"ALTER TABLE `caf\xe9` ADD c INT", Reading(false, false, 0, true, "latin1"),
         "ALTER TABLE `caf\xc3\xa9` ADD c INT", "alter"},
        // Shift-JIS: the second byte of a character may be a backslash, which escapes nothing.
        {"UPDATE t SET a = '\x95\x5c' WHERE id = 1", Reading(false, false, 0, true, "sjis"),
         "UPDATE t SET a = '\xe8\xa1\xa8' WHERE id = 1", "update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(PlainStatementText(c.statement, c.reading), c.plain);
        EXPECT_EQ(RunningKeyword(c.statement, c.reading), c.keyword);
    }
}

TEST(SqlReading, SqlModesAndVersionsGiveTheReading) {
    const CSqlReading ansi = SqlModeReading("REAL_AS_FLOAT,PIPES_AS_CONCAT,ANSI_QUOTES,ANSI");
    EXPECT_TRUE(ansi.AnsiQuotes);
    EXPECT_FALSE(ansi.NoBackslashEscapes);
    EXPECT_TRUE(SqlModeReading("ANSI").AnsiQuotes);
    EXPECT_TRUE(SqlModeReading("NO_BACKSLASH_ESCAPES").NoBackslashEscapes);
    EXPECT_FALSE(SqlModeReading("STRICT_TRANS_TABLES,NO_ANSI_QUOTES_HERE").AnsiQuotes);
    CSqlReading bits;
    ApplySqlModeBits(bits, 4 | (1ULL << 20));  // as a query event carries them
    EXPECT_TRUE(bits.AnsiQuotes);
    EXPECT_TRUE(bits.NoBackslashEscapes);
    ApplySqlModeBits(bits, 1ULL << 21);  // STRICT_TRANS_TABLES alone
    EXPECT_FALSE(bits.AnsiQuotes || bits.NoBackslashEscapes);
    CSqlReading version;
    ApplyServerVersion(version, "10.11.6-MariaDB-0+deb12u1-log");
    EXPECT_EQ(version.SourceVersion, 101106u);
    EXPECT_TRUE(version.MariaDb);
    ApplyServerVersion(version, "8.0.36");
    EXPECT_EQ(version.SourceVersion, 80036u);
    EXPECT_FALSE(version.MariaDb);
}

// The classifier follows the session's SET statements of sql_mode and character set, as a
// fragment writes them before the statements they were logged with.
TEST(SqlReading, TheClassifierFollowsTheSessionsSettings) {
    CSqlScriptParser parser;
    int32_t kind = 0;
    std::string object, database;
    parser.UseDatabase("db");
    ASSERT_EQ(parser.ClassifyStatement(kind, object, "SET @@session.sql_mode=4", database),
              kClassifyDone);
    EXPECT_EQ(parser.ClassifyStatement(kind, object, "INSERT INTO \"v\" VALUES (1)", database),
              kClassifyDone);
    EXPECT_EQ(kind, kObjectTable);
    EXPECT_EQ(object, "v");
    parser.ClassifyStatement(kind, object, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'", database);
    EXPECT_FALSE(parser.Reading.AnsiQuotes);
    EXPECT_TRUE(parser.Reading.NoBackslashEscapes);
    parser.ClassifyStatement(kind, object, "SET @@session.character_set_client=latin1", database);
    EXPECT_EQ(parser.Reading.Charset, "latin1");
    EXPECT_EQ(parser.ClassifyStatement(kind, object,
                                       "# note\nALTER TABLE other . `caf\xe9` ADD c INT", database),
              kClassifyDone);
    EXPECT_EQ(database, "other");
    EXPECT_EQ(object, "caf\xc3\xa9");
    parser.ClassifyStatement(kind, object, "SET NAMES utf8mb4", database);
    EXPECT_EQ(parser.Reading.Charset, "utf8mb4");
}

// The opening words of a statement, behind comment lines of either kind and block comments.
TEST(SqlReading, LeadingWordsPassCommentLines) {
    EXPECT_EQ(LeadingCodeWords("-- job 12\n# x\nCREATE /* a */ TEMPORARY TABLE t (a INT)", 5),
              (std::vector<std::string>{"CREATE", "TEMPORARY", "TABLE", "T"}));
    EXPECT_EQ(LeadingCodeWords("SELECT 5--2", 5), (std::vector<std::string>{"SELECT"}));
}
