/*
 * Drives the emit methods of CMySQLDumper and compares what reaches a recording sink, line by
 * line, with the exact SQL expected. The fixture wires one dumper to the sink and to a client
 * handle; the golden test then runs a table of cases through them, resetting sink and options
 * before each one. Two further tests cover a sink that refuses a line and a dumper with no sink at
 * all. DecodeSeparatorEscapes, which the golden cases use to set the line end, has its own table
 * at the end.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dump/MySQLDumper.h"
#include "support/RecordingSink.h"

namespace {

// A dumper with an unconnected client handle: enough for escaping string literals.
class DumperEmit : public ::testing::Test {
  protected:
    void SetUp() override {
        // Given a caller's struct, mysql_init fills it in rather than allocating one, so
        // mysql_close in TearDown releases what the handle holds while the struct itself lives and
        // dies with the fixture.
        mysql_init(&handle_);
        dumper.Connection = &handle_;
        dumper.Sink = &sink;
        dumper.LineEnd = "\r\n";
        // With this set the preamble ends by saving and clearing SQL_NOTES, and the epilogue
        // restores it. The counts of 20 and 15 lines in RefusedLineStopsEverything include those
        // lines.
        dumper.SqlNotesSaved = 1;
    }
    void TearDown() override { mysql_close(&handle_); }

    CMySQLDumper dumper;
    RecordingSink sink;

  private:
    MYSQL handle_{};
};

// One emit call, the settings it runs under and everything it must produce. The settings are
// applied afresh by the loop, so cases can be added or reordered freely.
struct GoldenCase {
    const char* name;
    int comments;           // StatementsWithComments
    // With 0 the lines end without a semicolon, and the DELIMITER lines disappear too.
    int appendDelimiter;    // AppendDelimiter
    const char* lineTerms;  // LinesTerminated as typed, decoded into LineEnd
    bool optionalLinesOff;  // AddSetNamesCharacter, AddSetUNIQUEChecks, AddSetForeignKeyChecks,
                            // SetTimeZoneAsUTC off and SQL notes not saved
    std::function<int(CMySQLDumper&)> emit;
    // Its meaning depends on the call: the preamble, epilogue, charset switch and definition
    // methods give a status, 0 when done, while EmitStatement and WriteDelimiter give 1 for a line
    // that went through.
    int result;
    // Each entry is one delivery to the sink, with its delimiter and line end already attached; a
    // definition with line breaks of its own is still a single entry.
    std::vector<std::string> lines;
};

TEST_F(DumperEmit, GoldenLines) {
    // Order matters in the expected preamble: a variable's old value goes into its @OLD_ variable
    // before, or earlier in the same SET as, the assignment that changes it. Otherwise the
    // epilogue would restore the dump's own settings.
    const auto preamble = [](CMySQLDumper& d) {
        return d.EmitPreamble("utf8mb4", "utf8mb4_general_ci");
    };
    // SET NAMES DEFAULT must come first in the expected epilogue because it overwrites the client,
    // results and connection character sets that the next lines restore. The collation follows
    // CHARACTER_SET_CONNECTION, since setting that character set also resets the collation.
    const auto epilogue = [](CMySQLDumper& d) { return d.EmitEpilogue(); };
    const GoldenCase cases[] = {
        {"preamble with the defaults",
         1,
         1,
         "\\r\\n",
         false,
         preamble,
         0,
         {
             "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT;\r\n",
             "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS;\r\n",
             "SET @OLD_CHARACTER_SET_CONNECTION=@@CHARACTER_SET_CONNECTION;\r\n",
             "SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION;\r\n",
             "SET CHARACTER_SET_CLIENT='utf8mb4';\r\n",
             "SET CHARACTER_SET_RESULTS='utf8mb4';\r\n",
             "SET CHARACTER_SET_CONNECTION='utf8mb4';\r\n",
             "SET COLLATION_CONNECTION='utf8mb4_general_ci';\r\n",
             "/*!40101 SET NAMES 'utf8mb4' */;\r\n",
             "/*!40101 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\r\n",
             "/*!40101 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 "
             "*/;\r\n",
             "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\r\n",
             "/*!40103 SET TIME_ZONE='+00:00' */;\r\n",
             "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n",
             "/*!40101 SET @OLD_SQL_SAFE_UPDATES=@@SQL_SAFE_UPDATES, SQL_SAFE_UPDATES=0 */;\r\n",
             "/*!40101 SET @OLD_SQL_SELECT_LIMIT=@@SQL_SELECT_LIMIT, "
             "SQL_SELECT_LIMIT=18446744073709551615 */;\r\n",
             "/*!40101 SET @OLD_MAX_JOIN_SIZE=@@MAX_JOIN_SIZE, "
             "@OLD_SQL_BIG_SELECTS=@@SQL_BIG_SELECTS, "
             "MAX_JOIN_SIZE=18446744073709551615, SQL_BIG_SELECTS=1 */;\r\n",
             "/*!40101 SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN, "
             "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET */;\r\n",
             "SET /*M!100101 @OLD_MAX_STATEMENT_TIME=@@MAX_STATEMENT_TIME, MAX_STATEMENT_TIME=0, "
             "*/ "
             "@OLD_STATEMENT_TIME_SET=1;\r\n",
             "/*!40101 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\r\n",
         }},
        {"epilogue without version comments",
         0,
         1,
         "\\r\\n",
         false,
         epilogue,
         0,
         {
             "SET NAMES DEFAULT;\r\n",
             "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS;\r\n",
             "SET CHARACTER_SET_CONNECTION=@OLD_CHARACTER_SET_CONNECTION;\r\n",
             "SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION;\r\n",
             "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT;\r\n",
             "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS;\r\n",
             "SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS;\r\n",
             "SET TIME_ZONE=@OLD_TIME_ZONE;\r\n",
             "SET SQL_MODE=@OLD_SQL_MODE;\r\n",
             "SET SQL_SAFE_UPDATES=@OLD_SQL_SAFE_UPDATES;\r\n",
             "SET SQL_SELECT_LIMIT=@OLD_SQL_SELECT_LIMIT;\r\n",
             "SET MAX_JOIN_SIZE=@OLD_MAX_JOIN_SIZE, SQL_BIG_SELECTS=@OLD_SQL_BIG_SELECTS;\r\n",
             "SET GROUP_CONCAT_MAX_LEN=@OLD_GROUP_CONCAT_MAX_LEN;\r\n",
             "SET /*M!100101 MAX_STATEMENT_TIME=@OLD_MAX_STATEMENT_TIME, */ "
             "@OLD_STATEMENT_TIME_SET=NULL;\r\n",
             "SET SQL_NOTES=@OLD_SQL_NOTES;\r\n",
         }},
        {"optional lines off",
         1,
         1,
         "\\r\\n",
         true,
         preamble,
         0,
         {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n",
          "/*!40101 SET @OLD_SQL_SAFE_UPDATES=@@SQL_SAFE_UPDATES, SQL_SAFE_UPDATES=0 */;\r\n",
          "/*!40101 SET @OLD_SQL_SELECT_LIMIT=@@SQL_SELECT_LIMIT, "
          "SQL_SELECT_LIMIT=18446744073709551615 */;\r\n",
          "/*!40101 SET @OLD_MAX_JOIN_SIZE=@@MAX_JOIN_SIZE, "
          "@OLD_SQL_BIG_SELECTS=@@SQL_BIG_SELECTS, "
          "MAX_JOIN_SIZE=18446744073709551615, SQL_BIG_SELECTS=1 */;\r\n",
          "/*!40101 SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN, "
          "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET */;\r\n",
          "SET /*M!100101 @OLD_MAX_STATEMENT_TIME=@@MAX_STATEMENT_TIME, MAX_STATEMENT_TIME=0, */ "
          "@OLD_STATEMENT_TIME_SET=1;\r\n"}},
        {"epilogue with optional lines off",
         1,
         1,
         "\\r\\n",
         true,
         epilogue,
         0,
         {"/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n",
          "/*!40101 SET SQL_SAFE_UPDATES=@OLD_SQL_SAFE_UPDATES */;\r\n",
          "/*!40101 SET SQL_SELECT_LIMIT=@OLD_SQL_SELECT_LIMIT */;\r\n",
          "/*!40101 SET MAX_JOIN_SIZE=@OLD_MAX_JOIN_SIZE, SQL_BIG_SELECTS=@OLD_SQL_BIG_SELECTS "
          "*/;\r\n",
          "/*!40101 SET GROUP_CONCAT_MAX_LEN=@OLD_GROUP_CONCAT_MAX_LEN */;\r\n",
          "SET /*M!100101 MAX_STATEMENT_TIME=@OLD_MAX_STATEMENT_TIME, */ "
          "@OLD_STATEMENT_TIME_SET=NULL;\r\n"}},
        {"no delimiter, two LF line ends, quoted name escaped",
         1,
         0,
         "\\n\\n",
         false,
         [](CMySQLDumper& d) { return d.EmitCharsetSwitch("x'y"); },
         0,
         {
             "SET CHARACTER_SET_CLIENT='x\\'y'\n\n",
             "SET CHARACTER_SET_RESULTS='x\\'y'\n\n",
             "SET CHARACTER_SET_CONNECTION='x\\'y'\n\n",
             "/*!40101 SET NAMES 'x\\'y' */\n\n",
         }},
        {"no DELIMITER lines without a delimiter",
         1,
         0,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) {
             // The sum is 3 although the sink sees one line: WriteDelimiter still answers 1 when
             // AppendDelimiter is off and it has nothing to write, so a skipped line does not look
             // like a refusal. The $$ passed to EmitStatement is dropped as well.
             return d.WriteDelimiter("$$") + d.EmitStatement("CREATE TRIGGER t", 0, "$$") +
                    d.WriteDelimiter(";");
         },
         3,
         {"CREATE TRIGGER t\r\n"}},
        {"DELIMITER lines and a $$ definition",
         1,
         1,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) {
             // Here the same three calls each deliver a line, and the statement ends in the $$ it
             // was given instead of a semicolon.
             return d.WriteDelimiter("$$") + d.EmitStatement("CREATE TRIGGER t", 0, "$$") +
                    d.WriteDelimiter(";");
         },
         3,
         {"DELIMITER $$\r\n", "CREATE TRIGGER t$$\r\n", "DELIMITER ;\r\n"}},
        // A definition is the user's text: its line ends stay, the terminator is one it does
        // not hold.
        {"definition between DELIMITER lines, its own line ends kept",
         1,
         1,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) {
             // The configured \r\n is added only after the terminator. Changing the \n inside
             // 'a\nb' would alter the literal that the procedure selects.
             return d.EmitDefinition("CREATE PROCEDURE p()\nBEGIN\r\n\tSELECT 'a\nb';\nEND", 0);
         },
         0,
         {"DELIMITER $$\r\n", "CREATE PROCEDURE p()\nBEGIN\r\n\tSELECT 'a\nb';\nEND$$\r\n",
          "DELIMITER ;\r\n"}},
        {"definition holding $$, versioned",
         1,
         1,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) {
             return d.EmitDefinition("CREATE PROCEDURE p() SELECT 'a$$b'", 50003);
         },
         0,
         {"DELIMITER $$$\r\n", "/*!50003 CREATE PROCEDURE p() SELECT 'a$$b' */$$$\r\n",
          "DELIMITER ;\r\n"}},
        {"definition ending with $",
         0,
         1,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) { return d.EmitDefinition("CREATE EVENT e DO SET @a = b$", 50003); },
         0,
         {"DELIMITER ;;\r\n", "CREATE EVENT e DO SET @a = b$;;\r\n", "DELIMITER ;\r\n"}},
        {"definition without a delimiter",
         1,
         0,
         "\\r\\n",
         false,
         [](CMySQLDumper& d) { return d.EmitDefinition("CREATE PROCEDURE p()\nSELECT 1", 0); },
         0,
         {"CREATE PROCEDURE p()\nSELECT 1\r\n"}},
        {"versioned statement with a custom line end",
         1,
         1,
         "\\t|",
         false,
         [](CMySQLDumper& d) { return d.EmitStatement("DROP TABLE IF EXISTS `a`", 40000); },
         1,
         {"/*!40000 DROP TABLE IF EXISTS `a` */;\t|"}},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        // The options are rebuilt for each case because one with optionalLinesOff clears four of
        // them, which would otherwise leak into the cases after it.
        dumper.Options = CDumpAdvancedSettings{};
        dumper.Options.StatementsWithComments = c.comments;
        dumper.AppendDelimiter = c.appendDelimiter;
        // Decoding replaces the line end left by the previous case: the four typed characters \r\n
        // become two bytes, and \t| becomes a tab and a bar.
        DecodeSeparatorEscapes(dumper.LineEnd, c.lineTerms);
        // This flag lives on the dumper itself, so resetting Options does not touch it and it has
        // to be set for each case.
        dumper.SqlNotesSaved = c.optionalLinesOff ? 0 : 1;
        if (c.optionalLinesOff) {
            dumper.Options.AddSetNamesCharacter = 0;
            dumper.Options.AddSetUNIQUEChecks = 0;
            dumper.Options.AddSetForeignKeyChecks = 0;
            dumper.Options.SetTimeZoneAsUTC = 0;
        }
        EXPECT_EQ(c.emit(dumper), c.result);
        EXPECT_EQ(sink.lines, c.lines);
    }
}

// Refuses every position in turn, the first and the last included, to show that an operation gives
// up at once wherever the sink says no.
TEST_F(DumperEmit, RefusedLineStopsEverything) {
    struct StopCase {
        const char* name;
        std::function<int(CMySQLDumper&)> emit;
        int lines;  // statements the operation writes when nothing refuses
    };
    const StopCase cases[] = {
        {"preamble", [](CMySQLDumper& d) { return d.EmitPreamble("utf8", "utf8_general_ci"); }, 20},
        {"epilogue", [](CMySQLDumper& d) { return d.EmitEpilogue(); }, 15},
        {"charset switch", [](CMySQLDumper& d) { return d.EmitCharsetSwitch("latin1"); }, 4},
    };
    for (const StopCase& c : cases) {
        for (int stopAt = 1; stopAt <= c.lines; ++stopAt) {
            SCOPED_TRACE(std::string(c.name) + " refused at " + std::to_string(stopAt));
            sink.Clear();
            sink.stopAtSql = stopAt;
            EXPECT_EQ(c.emit(dumper), kEngineStopped);
            // The refused call is counted but its line is not recorded: with stopAt 3 the sink is
            // called 3 times and holds 2 lines.
            EXPECT_EQ(sink.sqlCalls, stopAt) << "the sink was called after it refused";
            EXPECT_EQ(sink.lines.size(), size_t(stopAt - 1));
        }
        sink.Clear();
        // Zero turns refusal off. This full run also proves that the line count in the table is
        // right; too small a count would leave the last positions untested.
        sink.stopAtSql = 0;
        EXPECT_EQ(c.emit(dumper), kEngineDone);
        EXPECT_EQ(sink.lines.size(), size_t(c.lines));
    }
    sink.Clear();
    sink.stopAtSql = 1;
    // The single-line methods report a refusal as 0 lines delivered, not as kEngineStopped.
    EXPECT_EQ(dumper.WriteDelimiter("$$"), 0);
    EXPECT_EQ(dumper.Emit("SELECT 1;"), 0);
}

// A dumper may run with no sink. Each line then has to count as delivered, or the multi-line
// operations would take the missing sink for a refusal and stop.
TEST_F(DumperEmit, WithoutSinkEveryLineCountsAsDelivered) {
    dumper.Sink = nullptr;
    EXPECT_EQ(dumper.Emit("SELECT 1;"), 1);
    EXPECT_EQ(dumper.WriteDelimiter("$$"), 1);
    EXPECT_EQ(dumper.EmitPreamble("utf8", "utf8_general_ci"), kEngineDone);
    EXPECT_EQ(dumper.EmitEpilogue(), kEngineDone);
    EXPECT_EQ(dumper.Report(kEventFailCharset, "charset"), 1);
}

TEST(DecodeSeparatorEscapes, Cases) {
    // The typed side is spelled in C++ source, so "\\r" there is two characters, a backslash and
    // an r, while the decoded "\r" is one byte.
    struct Case {
        std::string typed;
        std::string decoded;
    };
    const Case cases[] = {
        {"\\r\\n", "\r\n"},
        {"\\n\\n", "\n\n"},
        {"\\\\", "\\"},
        {"\\\\n", "\\n"},  // an escaped backslash does not start another escape
        {"\\r\\r", "\r\r"},
        {"\\a\\b\\f\\t\\v", "\a\b\f\t\v"},
        {"\\'\\\"\\?", "'\"?"},
        {"\\x,\\", "\\x,\\"},  // unknown escapes and a trailing backslash stay
        {",", ","},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Starting from old content shows that the output is replaced, not appended to, even when
        // the typed text is empty.
        std::string out = "stale";
        EXPECT_EQ(DecodeSeparatorEscapes(out, c.typed), 0);
        EXPECT_EQ(out, c.decoded) << c.typed;
    }
}

}  // namespace
