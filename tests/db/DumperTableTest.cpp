/*
 * Dumps tables through CMySQLDumper into a recording sink and checks what comes out. One test
 * replays the recorded statements through the command-line client into a second database and
 * compares rows and checksums there. The fixture tests compare the statements themselves, option
 * by option, on small tables built in SetUp. The last part covers failure: a missing table, a sink
 * that refuses a statement, and a connection killed while rows are still being read. In each of
 * these tests PrepareDumper has to run before DumpTable, because it connects the dumper to the
 * sink and the backup options.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "model/TextHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"

namespace {

using Events = std::vector<std::pair<int, std::string>>;

// A failed ASSERT returns from this helper, not from the test that called it. The caller runs on
// after a failed statement unless it wraps the call in ASSERT_NO_FATAL_FAILURE, so later failures
// may just be consequences of the first one reported.
void Exec(CMySQLSession& s, const std::string& sql) {
    ASSERT_EQ(s.Execute(sql, ExecuteResults::FetchAndFree, ExecuteText::Utf8), kSessionOk) << sql;
}

// The value tables of the round-trip fixture in a database of their own.
void CreateFixture(CMySQLSession& s, const std::string& db) {
    // The wrapper makes a fatal failure inside the helper end this function too, so value tables
    // are not added to a database that could not be reset.
    ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s, db, "CHARACTER SET utf8mb4"));
    ASSERT_NO_FATAL_FAILURE(roundtrip::AddValueTables(s));
}

// One combination of connection and options for the round trip. The values are copied into
// CDumpAdvancedSettings field by field, except that quoteNames drives two options and
// clientOptions goes to the client that replays the dump.
struct DumpCase {
    const char* name;
    const char* connectionCharset;  // "" = the server's default
    int32_t hex;                    // DumpBinaryColumns
    const char* enclosure;          // FieldsEnclosed as typed
    int32_t completeInsert;
    int32_t quoteNames;
    int32_t multipleRows;
    const char* clientOptions;
};

// The settings a full backup gives the dumper (the driver does this before the first table).
void PrepareDumper(CMySQLDumper& d, RecordingSink& sink, const CBackupObjectsBlock& block) {
    // The namespace qualifier is needed: without it the name would resolve to this very function,
    // which takes the same arguments, and it would call itself without end.
    roundtrip::PrepareDumper(d, sink, block);
    // The collation is stored in the dumper because the round-trip test later hands it to
    // EmitPreamble along with the connection's character set. The session must already be open at
    // this point.
    d.GetConnectionCollation(d.ConnectionCollation);
}

// The proof is in the restored data, not in the text of the dump: for each case the tables are
// dumped, replayed into an empty database by the client and read back next to the originals.
TEST(DumperTable, RowsRestoreByteExactThroughTheClient) {
    // The enclosure written here as "\\\"" is two characters, a backslash and a double quote,
    // which is the typed form of the setting. The cases vary the connection's character set
    // against the hex, column list, name quoting and rows-per-statement options, so a value that
    // survives one path is also tried on others.
    const DumpCase cases[] = {
        {"defaults, server charset", "", 0, "\\\"", 0, 1, 1, ""},
        {"latin1 connection, hex", "latin1", 1, "\\\"", 0, 1, 1, ""},
        {"utf8mb4 connection, apostrophes, column list", "utf8mb4", 0, "'", 1, 1, 1, ""},
        {"utf8 connection, hex, bare names, latin1 client", "utf8", 1, "\\\"", 1, 0, 1,
         "--default-character-set=latin1"},
        {"latin1 connection, one row per statement", "latin1", 0, "\\\"", 0, 1, 0, ""},
    };
    // This session builds the fixture and later reads both databases. The dumps run on a separate
    // session per case, so a case's character set does not affect the comparison.
    CMySQLSession source;
    ASSERT_OPEN_SESSION(source);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateFixture(source, db));
    // Invisible columns (SELECT * leaves them out), named beyond ASCII, one a FLOAT and one
    // generated.
    Exec(source,
         "CREATE TABLE hidden (id INT PRIMARY KEY, `s\xC3\xA9"
         "cret` VARCHAR(20) CHARACTER SET latin1 "
         "INVISIBLE, v INT, `fl\xC3\xB6"
         "at` FLOAT INVISIBLE, g INT AS (v + 1) VIRTUAL INVISIBLE)");
    // The literals are split after \xA9 and \xB6 because the next letters, c and a, are hex digits
    // and would be taken into the escape. The FLOAT values are chosen to be hard to print: 0.1 has
    // no exact binary form, and -1.17549435e-38 loses digits if written with six significant ones.
    // Column g is not listed since the server computes it: 2 for the first row, 3 for the second.
    Exec(source,
         "INSERT INTO hidden (id, `s\xC3\xA9"
         "cret`, v, `fl\xC3\xB6"
         "at`) VALUES (1, "
         "'\xC3\xA9t\xC3\xA9', 1, 0.1), (2, NULL, 2, -1.17549435e-38)");
    const char* tables[] = {"mixed", "latin", "unicode", "bin", "hidden"};

    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMySQLSession s;
        {
            // The session is opened by hand rather than with ASSERT_OPEN_SESSION because the
            // character set has to be in the settings, and ResolveCharsetChoice called on them,
            // before Open.
            ASSERT_TRUE(testserver::Available());
            CConnectionBlock settings = testserver::Connection();
            settings.Charset = c.connectionCharset;
            settings.ResolveCharsetChoice();
            ASSERT_EQ(s.Open(settings), kSessionOk);
        }
        ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
        CBackupObjectsBlock block;
        CDumpAdvancedSettings& o = block.AdvancedSettings;
        o.DumpBinaryColumns = c.hex;
        o.FieldsEnclosed = c.enclosure;
        o.UseCompleteInsert = c.completeInsert;
        // One flag sets both name options, so names are either quoted throughout or bare wherever
        // a plain identifier allows it.
        o.QuoteWithSimplePoint = c.quoteNames;
        o.KeywordsColumnNames = c.quoteNames;
        o.UseMultipleRowInsert = c.multipleRows;
        RecordingSink sink;
        CMySQLDumper& d = s.Dumper;
        PrepareDumper(d, sink, block);
        // The server converts TIMESTAMP values to the session's time zone when they are read, so
        // the zone has to be changed before the first row is fetched.
        ASSERT_EQ(d.SetTimeZoneUtc(), 0);
        ASSERT_EQ(d.EmitPreamble(d.ConnectionCharset, d.ConnectionCollation), 0);
        for (const char* table : tables)
            ASSERT_EQ(d.DumpTable(block, table, 1, 1), 0) << table;
        ASSERT_EQ(d.EmitEpilogue(), 0);
        // Comes before the check of the events, so an error reported while the session is given
        // back fails the case as well.
        d.RestoreSessionVariables();
        EXPECT_EQ(sink.events, Events{});

        const std::string target = testserver::UniqueDatabaseName("_r");
        Exec(source, "DROP DATABASE IF EXISTS " + target);
        Exec(source, "CREATE DATABASE " + target);
        std::string output;
        EXPECT_EQ(
            roundtrip::RunClient(target, roundtrip::Join(sink.lines), output, c.clientOptions), 0)
            << output;
        // A zero result is not enough: text printed by the client fails the case even when the
        // replay went through.
        EXPECT_EQ(output, "");
        for (const char* table : tables) {
            SCOPED_TRACE(table);
            // With * alone, the comparison for this table would cover just id and v, and a dump
            // that lost the invisible columns would pass.
            const std::string columns = std::string(table) == "hidden" ? "*, `s\xC3\xA9"
                                                                         "cret`, `fl\xC3\xB6"
                                                                         "at`, g"
                                                                       : "*";
            // Both sides are read over the same session, so any character set conversion is the
            // same for both, and ORDER BY id keeps the row order from mattering.
            const auto original = roundtrip::RawRows(
                source, "SELECT " + columns + " FROM " + db + "." + table + " ORDER BY id");
            const auto restored = roundtrip::RawRows(
                source, "SELECT " + columns + " FROM " + target + "." + table + " ORDER BY id");
            // Two empty results would compare equal, so the original must have rows for the next
            // check to mean anything.
            EXPECT_FALSE(original.empty());
            EXPECT_EQ(restored, original);
            // The second column of CHECKSUM TABLE is the checksum. The first is the qualified
            // table name, which differs between the two databases.
            EXPECT_EQ(roundtrip::RawRows(source, "CHECKSUM TABLE " + target + "." + table)[0][1],
                      roundtrip::RawRows(source, "CHECKSUM TABLE " + db + "." + table)[0][1]);
        }
        Exec(source, "DROP DATABASE " + target);
    }
    Exec(source, "DROP DATABASE " + db);
}

// A session on the first server with the dumper prepared as a backup prepares it, on `db`.
#define OPEN_DUMPER(s, sink, block, db)                 \
    CMySQLSession s;                                    \
    ASSERT_OPEN_SESSION(s);                             \
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected); \
    RecordingSink sink;                                 \
    PrepareDumper(s.Dumper, sink, block)

// What precedes the rows of a latin1 table while AddSetNamesCharacter is on. FailuresAndStops
// counts on there being four statements here, so a change in their number moves its stop position
// too.
const std::vector<std::string> kLatin1Switch = {
    "SET CHARACTER_SET_CLIENT='latin1';\r\n",
    "SET CHARACTER_SET_RESULTS='latin1';\r\n",
    "SET CHARACTER_SET_CONNECTION='latin1';\r\n",
    "/*!40101 SET NAMES 'latin1' */;\r\n",
};

// Joins the groups in the order given, so an expected dump can be put together from shared
// openings and endings with the case's own INSERT between them.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Gives each test a fresh database with small tables, every one suited to a certain check. If a
// statement in SetUp fails, SetUp itself goes on, but GoogleTest then skips the test body and
// still runs TearDown.
class DumperTableShapes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(admin_);
        db_ = testserver::UniqueDatabaseName();
        Exec(admin_, "DROP DATABASE IF EXISTS " + db_);
        Exec(admin_, "CREATE DATABASE " + db_);
        ASSERT_EQ(admin_.SelectDatabase(db_), kDatabaseSelected);
        Exec(admin_,
             "CREATE TABLE s (id INT PRIMARY KEY, n DECIMAL(5,2), t VARCHAR(10), b VARBINARY(10)) "
             "DEFAULT CHARSET=latin1");
        // The two rows hold the values that are easy to get wrong: a NULL next to an empty string,
        // a decimal with a trailing zero, a text containing the enclosing quote, and binary data
        // with a zero byte and a byte above ASCII.
        Exec(admin_, "INSERT INTO s VALUES (1, 1.50, NULL, ''), (2, NULL, 'a\"b', 0x00FF)");
        Exec(admin_, "CREATE TABLE m (id INT PRIMARY KEY, v INT) ENGINE=MyISAM CHARSET=latin1");
        // Inserted out of key order on purpose: the stored order 3, 1, 2 differs from the key
        // order 1, 2, 3, so a dump shows which of the two was used.
        Exec(admin_, "INSERT INTO m VALUES (3, 30), (1, 10), (2, 20)");
        Exec(admin_, "CREATE TABLE many (id INT PRIMARY KEY) CHARSET=latin1");
        // seq_1_to_25 is a virtual table of MariaDB's Sequence engine, so the fixture needs a
        // server that has it.
        Exec(admin_, "INSERT INTO many SELECT seq FROM seq_1_to_25");
        Exec(admin_, "CREATE TABLE empty (id INT PRIMARY KEY) CHARSET=latin1");
        // The doubled backtick stands for one, so the table's real name is we`ird name. The cases
        // pass that real name, and the dumper has to double the backtick again.
        Exec(admin_, "CREATE TABLE `we``ird name` (id INT PRIMARY KEY) CHARSET=latin1");
        Exec(admin_, "INSERT INTO `we``ird name` VALUES (7)");
    }
    // Calls Execute directly and ignores its result, so a failed clean-up does not turn a passed
    // test into a failed one.
    void TearDown() override { admin_.Execute("DROP DATABASE IF EXISTS " + db_); }

    CMySQLSession admin_;
    std::string db_;
};

TEST_F(DumperTableShapes, RowStatementsFollowTheOptions) {
    struct Case {
        const char* name;
        void (*tweak)(CDumpAdvancedSettings&);
        const char* table;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> open = {"/*!40000 ALTER TABLE `s` DISABLE KEYS */;\r\n",
                                           "LOCK TABLES `s` WRITE;\r\n"};
    const std::vector<std::string> close = {"UNLOCK TABLES;\r\n",
                                            "/*!40000 ALTER TABLE `s` ENABLE KEYS */;\r\n"};
    // Row 2 traced: the quote inside a"b gets a backslash, the zero byte of 0x00FF becomes a
    // backslash and the digit 0, and the byte FF is written raw. The decimal stays 1.50 without
    // quotes, and NULL is a bare word, unlike the empty string's pair of quotes.
    const std::string escaped = "(1,1.50,NULL,\"\"),(2,NULL,\"a\\\"b\",\"\\0\xFF\");\r\n";
    // Each case gives the complete list of expected lines, so an extra, missing or reordered
    // statement fails it. In the hex case the text a"b becomes 0x612262, while an empty value
    // stays an empty quoted string because 0x with no digits is not a value.
    const Case cases[] = {
        {"defaults", [](CDumpAdvancedSettings&) {}, "s",
         Concat({open, kLatin1Switch, {"INSERT INTO `s` VALUES " + escaped}, close})},
        {"binary columns in hex", [](CDumpAdvancedSettings& o) { o.DumpBinaryColumns = 1; }, "s",
         Concat({open,
                 kLatin1Switch,
                 {"INSERT INTO `s` VALUES (1,1.50,NULL,\"\"),(2,NULL,0x612262,0x00FF);\r\n"},
                 close})},
        {"value separator and column list",
         [](CDumpAdvancedSettings& o) {
             // The separator goes between values and also between the names of the column list.
             // The commas between the row groups stay as they are.
             o.FieldsTerminated = ";";
             o.UseCompleteInsert = 1;
         },
         "s",
         Concat({open,
                 kLatin1Switch,
                 {"INSERT INTO `s` (`id`;`n`;`t`;`b`) VALUES "
                  "(1;1.50;NULL;\"\"),(2;NULL;\"a\\\"b\";\"\\0\xFF\");\r\n"},
                 close})},
        {"apostrophes enclose", [](CDumpAdvancedSettings& o) { o.FieldsEnclosed = "'"; }, "s",
         Concat({open,
                 kLatin1Switch,
                 {"INSERT INTO `s` VALUES (1,1.50,NULL,''),(2,NULL,'a\\\"b','\\0\xFF');\r\n"},
                 close})},
        // Any other enclosure would let a value's text run as SQL: the double quote stays.
        {"unsafe enclosure refused", [](CDumpAdvancedSettings& o) { o.FieldsEnclosed = "x"; }, "s",
         Concat({open, kLatin1Switch, {"INSERT INTO `s` VALUES " + escaped}, close})},
        {"empty enclosure refused", [](CDumpAdvancedSettings& o) { o.FieldsEnclosed = ""; }, "s",
         Concat({open, kLatin1Switch, {"INSERT INTO `s` VALUES " + escaped}, close})},
        {"replace, ignore, no comments",
         [](CDumpAdvancedSettings& o) {
             o.UseReplaceToInsert = 1;
             o.UseInsertIgnore = 1;
             // Without comments the version wrappers disappear and the statements inside them are
             // written bare, which is why this case spells out the character-set switch instead of
             // using kLatin1Switch.
             o.StatementsWithComments = 0;
         },
         "s",
         Concat(
             {{"ALTER TABLE `s` DISABLE KEYS;\r\n", "LOCK TABLES `s` WRITE;\r\n"},
              {"SET CHARACTER_SET_CLIENT='latin1';\r\n", "SET CHARACTER_SET_RESULTS='latin1';\r\n",
               "SET CHARACTER_SET_CONNECTION='latin1';\r\n", "SET NAMES 'latin1';\r\n"},
              {"REPLACE IGNORE INTO `s` VALUES " + escaped, "UNLOCK TABLES;\r\n",
               "ALTER TABLE `s` ENABLE KEYS;\r\n"}})},
        {"bare names",
         [](CDumpAdvancedSettings& o) {
             o.QuoteWithSimplePoint = 0;
             o.KeywordsColumnNames = 0;
             o.UseCompleteInsert = 1;
             // Leaves out the four statements of the character-set switch, so the expected list
             // goes straight from LOCK TABLES to the INSERT.
             o.AddSetNamesCharacter = 0;
         },
         "s",
         {"/*!40000 ALTER TABLE s DISABLE KEYS */;\r\n", "LOCK TABLES s WRITE;\r\n",
          "INSERT INTO s (id,n,t,b) VALUES " + escaped, "UNLOCK TABLES;\r\n",
          "/*!40000 ALTER TABLE s ENABLE KEYS */;\r\n"}},
        // A name that is no plain identifier is quoted even when names are written bare.
        {"odd name quoted anyway",
         [](CDumpAdvancedSettings& o) {
             o.QuoteWithSimplePoint = 0;
             o.KeywordsColumnNames = 0;
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetNamesCharacter = 0;
         },
         "we`ird name",
         {"INSERT INTO `we``ird name` VALUES (7);\r\n"}},
        {"autocommit and delete",
         [](CDumpAdvancedSettings& o) {
             // With locking and the key switch off, what remains shows the transaction:
             // AUTOCOMMIT=0 comes first and COMMIT last, so the DELETE and the INSERT take effect
             // together on an engine with transactions.
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetAutoCommit = 1;
             o.AddDeleteAll = 1;
         },
         "s",
         Concat({{"SET AUTOCOMMIT=0;\r\n", "DELETE FROM `s`;\r\n"},
                 kLatin1Switch,
                 {"INSERT INTO `s` VALUES " + escaped, "COMMIT;\r\n"}})},
        {"key order and condition",
         [](CDumpAdvancedSettings& o) {
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetNamesCharacter = 0;
             // Of the rows 3/30, 1/10 and 2/20 the condition drops id 1, and the key order turns
             // 3, 2 into 2, 3. A dump that ignored either option would give different text.
             o.SortByPrimaryKey = 1;
             o.UseSelectFromWhere = 1;
             o.Where = "v > 10";
         },
         "m",
         {"INSERT INTO `m` VALUES (2,20),(3,30);\r\n"}},
        {"physical order without the key",
         [](CDumpAdvancedSettings& o) {
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetNamesCharacter = 0;
         },
         "m",
         {"INSERT INTO `m` VALUES (3,30),(1,10),(2,20);\r\n"}},
        // MyISAM takes INSERT DELAYED; InnoDB refuses it, so it is left out there.
        {"delayed where the engine takes it",
         [](CDumpAdvancedSettings& o) {
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetNamesCharacter = 0;
             o.UseInsertDelayed = 1;
         },
         "m",
         {"INSERT DELAYED INTO `m` VALUES (3,30),(1,10),(2,20);\r\n"}},
        {"no delayed on InnoDB",
         [](CDumpAdvancedSettings& o) {
             o.AddLockTables = 0;
             o.SurroundInsertWithAlterTbale = 0;
             o.AddSetNamesCharacter = 0;
             // Table `we``ird name` is created without an ENGINE clause, so this case relies on
             // InnoDB being the server's default. IGNORE is set as well to show that leaving out
             // DELAYED does not take the other modifier with it.
             o.UseInsertDelayed = 1;
             o.UseInsertIgnore = 1;
         },
         "we`ird name",
         {"INSERT IGNORE INTO `we``ird name` VALUES (7);\r\n"}},
        {"empty table",
         [](CDumpAdvancedSettings& o) { o.AddSetNamesCharacter = 0; },
         "empty",
         {"/*!40000 ALTER TABLE `empty` DISABLE KEYS */;\r\n", "LOCK TABLES `empty` WRITE;\r\n",
          "UNLOCK TABLES;\r\n", "/*!40000 ALTER TABLE `empty` ENABLE KEYS */;\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBackupObjectsBlock block;
        // The options must be changed before OPEN_DUMPER, which passes the block to PrepareDumper.
        c.tweak(block.AdvancedSettings);
        OPEN_DUMPER(s, sink, block, db_);
        // The last two arguments ask for the rows and for the structure, in that order. Here it is
        // rows alone, so no DROP or CREATE statement is expected.
        EXPECT_EQ(s.Dumper.DumpTable(block, c.table, 1, 0), 0);
        EXPECT_EQ(sink.lines, c.lines);
        EXPECT_EQ(sink.events, Events{});
        // The results come back in the connection's own character set.
        std::string results;
        s.QuerySingleValue("SELECT @@character_set_results", results);
        EXPECT_EQ(results, s.Dumper.ConnectionCharset);
    }
}

// Rows per statement: n rows each and the rest in the last; one each without the option.
TEST_F(DumperTableShapes, RowsPerStatement) {
    // The first pair is UseMultipleRowInsert and MultipleRowNumber, the list the row count of each
    // INSERT: 25 rows at 10 a statement give 10, 10 and 5. A number of 0 falls back to one row per
    // statement. The round brackets in vector(25, 1) matter: they make 25 ones, where braces would
    // make the two elements 25 and 1.
    const std::pair<std::pair<int32_t, int32_t>, std::vector<size_t>> cases[] = {
        {{1, 10}, {10, 10, 5}},
        {{1, 25}, {25}},
        {{0, 10}, std::vector<size_t>(25, 1)},
        {{1, 0}, std::vector<size_t>(25, 1)},
    };
    for (const auto& [option, expected] : cases) {
        SCOPED_TRACE(std::to_string(option.first) + "/" + std::to_string(option.second));
        CBackupObjectsBlock block;
        block.AdvancedSettings.UseMultipleRowInsert = option.first;
        block.AdvancedSettings.MultipleRowNumber = option.second;
        block.AdvancedSettings.AddSetNamesCharacter = 0;
        OPEN_DUMPER(s, sink, block, db_);
        ASSERT_EQ(s.Dumper.DumpTable(block, "many", 1, 0), 0);
        std::vector<size_t> rows;
        int next = 1;
        for (const std::string& line : sink.lines) {
            // Passes over the statements around the rows, such as LOCK TABLES, which carry no
            // values.
            if (line.rfind("INSERT", 0) != 0)
                continue;
            // Counting opening brackets counts rows because the table has one integer column and
            // no column list is written. With either changed, the count would be wrong.
            rows.push_back(static_cast<size_t>(std::count(line.begin(), line.end(), '(')));
            // The rows stay in order across statements.
            EXPECT_NE(line.find("(" + std::to_string(next) + ")"), std::string::npos) << line;
            // Moves to the first id expected in the following statement: 1, then 11, then 21 for
            // ten rows each. The brackets in the search text keep (1) from matching (11).
            next += static_cast<int>(rows.back());
        }
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(DumperTableShapes, StructureStatements) {
    CBackupObjectsBlock block;
    {
        // The inner scope ends this session and its sink, so that the macro can declare the same
        // names again further down with other options.
        OPEN_DUMPER(s, sink, block, db_);
        EXPECT_EQ(s.Dumper.DumpTable(block, "s", 0, 1), 0);
        // The five are the DROP, the saving of the client character set, the switch to utf8, the
        // CREATE and the return to the saved set. The server's text of the CREATE is compared by
        // its beginning alone.
        ASSERT_EQ(sink.lines.size(), 5u);
        EXPECT_EQ(sink.lines[0], "DROP TABLE IF EXISTS `s`;\r\n");
        EXPECT_EQ(sink.lines[1],
                  "/*!40101 SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\r\n");
        EXPECT_EQ(sink.lines[2], "/*!40101 SET CHARACTER_SET_CLIENT=utf8 */;\r\n");
        EXPECT_EQ(sink.lines[3].rfind(
                      "CREATE TABLE IF NOT EXISTS `s` (\r\n  `id` int(11) NOT NULL,\r\n", 0),
                  0u)
            << sink.lines[3];
        // Every line break of the server's text became the line end.
        EXPECT_EQ(ReplaceAll(sink.lines[3], "\r\n", "").find('\n'), std::string::npos);
        EXPECT_EQ(sink.lines[4],
                  "/*!40101 SET CHARACTER_SET_CLIENT = @OLD_TEMP_CHARACTER_SET_CLIENT */;\r\n");

        // Neither part asked for: nothing at all.
        sink.Clear();
        EXPECT_EQ(s.Dumper.DumpTable(block, "s", 0, 0), 0);
        EXPECT_TRUE(sink.lines.empty());

        // A temporary table of this session.
        Exec(s, "CREATE TEMPORARY TABLE tmp (a INT)");
        sink.Clear();
        // A temporary table is visible just to the session that created it, so the dump has to run
        // on that same session.
        EXPECT_EQ(s.Dumper.DumpTable(block, "tmp", 0, 1), 0);
        ASSERT_EQ(sink.lines.size(), 5u);
        EXPECT_EQ(sink.lines[3].rfind("CREATE TEMPORARY TABLE IF NOT EXISTS `tmp`", 0), 0u);
    }
    // Without drop statements, and with names written bare.
    block.AdvancedSettings.AddDropTables = 0;
    block.AdvancedSettings.QuoteWithSimplePoint = 0;
    block.AdvancedSettings.KeywordsColumnNames = 0;
    OPEN_DUMPER(s, sink, block, db_);
    EXPECT_EQ(s.Dumper.DumpTable(block, "s", 0, 1), 0);
    // One line fewer than before: with the DROP gone the CREATE moves from index 3 to index 2.
    ASSERT_EQ(sink.lines.size(), 4u);
    EXPECT_EQ(sink.lines[2].rfind("CREATE TABLE IF NOT EXISTS s (", 0), 0u) << sink.lines[2];
}

// Tells the results of DumpTable apart: 0 for done, 1 for failed, 2 for stopped by the sink.
TEST_F(DumperTableShapes, FailuresAndStops) {
    CBackupObjectsBlock block;
    OPEN_DUMPER(s, sink, block, db_);
    CMySQLDumper& d = s.Dumper;

    // A table that is not there: the first failure ends the call, and no drop statement is
    // written without its create statement.
    EXPECT_EQ(d.DumpTable(block, "nope", 1, 1), 1);
    EXPECT_EQ(sink.events, (Events{{-24, "show create table"}}));
    EXPECT_TRUE(sink.lines.empty());
    sink.Clear();
    d.ContinueEvenIfError = 1;
    // With ContinueEvenIfError the structure part fails, the row part is tried as well and reports
    // its own event, and the call still returns 0. The events are then the sole sign of the
    // failure.
    EXPECT_EQ(d.DumpTable(block, "nope", 1, 1), 0);
    EXPECT_EQ(sink.events, (Events{{-24, "show create table"}, {-25, "show fields from"}}));
    EXPECT_TRUE(sink.lines.empty());
    d.ContinueEvenIfError = 0;

    // The sink refusing the first INSERT: stopped, and nothing follows it.
    sink.Clear();
    sink.stopAtSql = 7;  // two opening statements, four of the character-set switch, the INSERT
    EXPECT_EQ(d.DumpTable(block, "many", 1, 0), 2);
    // The sink was called seven times but kept six lines, since the refused INSERT is not
    // recorded. A stop is also not an error, so no event is expected.
    EXPECT_EQ(sink.lines.size(), 6u);
    EXPECT_EQ(sink.sqlCalls, 7);
    EXPECT_EQ(sink.events, Events{});
    // The row result was released and the results character set put back.
    std::string results;
    // Runs on the dumper's own connection, where the client library refuses a new query as out of
    // sync while rows of an earlier result are still unread.
    EXPECT_EQ(d.QuerySingleValue("SELECT @@character_set_results", results), 0);
    EXPECT_EQ(results, d.ConnectionCharset);
}

// A sink that kills the dump connection from another session when the n-th statement comes.
class KillingSink : public RecordingSink {
  public:
    // The killer session is held by reference and has to outlive the sink. It must be a different
    // connection from the victim, as the victim is busy delivering rows.
    KillingSink(CMySQLSession& killer, std::string victim, int at)
        : killer_(killer), victim_(std::move(victim)), at_(at) {}
    int OnSqlText(std::string text) override {
        // The base class does the counting and has not yet counted this statement, hence the + 1.
        if (sqlCalls + 1 == at_) {
            EXPECT_EQ(killer_.Execute("KILL CONNECTION " + victim_), kSessionOk);
            // KILL returns before the victim's thread is gone, so the process list is polled for
            // up to 500 times 10 ms, about five seconds, before going on.
            for (int i = 0; i < 500; ++i) {
                std::string left;
                killer_.QuerySingleValue(
                    "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + victim_,
                    left);
                if (left == "0")
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // The statement is still recorded and accepted, so the dumper meets the loss when it goes
        // on reading rows, not as a refusal by the sink.
        return RecordingSink::OnSqlText(std::move(text));
    }

  private:
    CMySQLSession& killer_;
    std::string victim_;
    int at_;
};

TEST(DumperTable, LostConnectionInTheRowsFailsTheTable) {
    CMySQLSession admin;
    ASSERT_OPEN_SESSION(admin);
    const std::string db = testserver::UniqueDatabaseName();
    Exec(admin, "DROP DATABASE IF EXISTS " + db);
    Exec(admin, "CREATE DATABASE " + db);
    ASSERT_EQ(admin.SelectDatabase(db), kDatabaseSelected);
    // Far more than the socket buffers hold, so the rows are still on their way when the
    // connection dies.
    Exec(admin, "CREATE TABLE big (id INT PRIMARY KEY, pad VARCHAR(4000)) CHARSET=latin1");
    // About 32 MB: 8000 rows of 4000 characters each.
    Exec(admin, "INSERT INTO big SELECT seq, REPEAT('x', 4000) FROM seq_1_to_8000");

    // Unlike a missing table, a connection lost among the rows must give 1 in both settings,
    // because the table's data is incomplete.
    for (const int32_t keepGoing : {0, 1}) {
        SCOPED_TRACE(keepGoing);
        CMySQLSession s;
        ASSERT_OPEN_SESSION(s);
        ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
        std::string id;
        s.QuerySingleValue("SELECT CONNECTION_ID()", id);
        CBackupObjectsBlock block;
        block.AdvancedSettings.AddSetNamesCharacter = 0;
        // The count is ALTER TABLE, LOCK TABLES, first INSERT, second INSERT. It holds because the
        // character-set switch was turned off above; with it on, the fourth statement would come
        // before any row.
        KillingSink sink(admin, id, 4);  // at the second INSERT
        PrepareDumper(s.Dumper, sink, block);
        s.Dumper.ContinueEvenIfError = keepGoing;
        EXPECT_EQ(s.Dumper.DumpTable(block, "big", 1, 0), 1);
        EXPECT_EQ(sink.events, (Events{{-27, "select table"}}));
        ASSERT_FALSE(sink.lines.empty());
        // The last line recorded is an INSERT, so neither UNLOCK TABLES nor ENABLE KEYS was
        // written after the rows broke off.
        EXPECT_EQ(sink.lines.back().rfind("INSERT INTO `big` VALUES ", 0), 0u);
    }
    Exec(admin, "DROP DATABASE " + db);
}

}  // namespace
