#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A private folder for the files of one test, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "brisklyn-split-XXXXXX";
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempDir() {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    std::string File(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

struct Statement {
    std::string delimiter;
    std::string text;
    bool operator==(const Statement&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Statement& s) {
    return os << "[" << s.delimiter << "] " << ::testing::PrintToString(s.text);
}

// The expected statements of a fixture: a delimiter, a tab and the statement with backslash,
// CR and LF escaped, one a line; lines starting with '#' are notes.
std::vector<Statement> LoadExpected(const std::string& path) {
    std::vector<Statement> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        Statement s{line.substr(0, tab), ""};
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                s.text += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
            } else {
                s.text += line[i];
            }
        }
        out.push_back(s);
    }
    return out;
}

// Everything the parser holds: its complete statements with their delimiters, the pending
// text, and the carried state.
struct Outcome {
    std::vector<Statement> statements;
    std::string pending;
    std::string delimiter;
    int atStart = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "delimiter " << o.delimiter << ", at start " << o.atStart << ", pending "
       << ::testing::PrintToString(o.pending) << ", statements:";
    for (const auto& s : o.statements)
        os << "\n  " << s;
    return os;
}

Outcome Snapshot(const CSqlScriptParser& p) {
    Outcome o;
    EXPECT_EQ(p.Statements.size(), p.Delimiters.size());
    for (size_t i = 0; i < p.Statements.size(); ++i) {
        if (p.Delimiters[i].empty()) {
            EXPECT_EQ(i + 1, p.Statements.size()) << "only the last entry may be pending";
            o.pending = p.Statements[i];
        } else {
            o.statements.push_back({p.Delimiters[i], p.Statements[i]});
        }
    }
    o.delimiter = p.Delimiter;
    o.atStart = p.AtStatementStart;
    return o;
}

// Splits `text` in pieces of `piece` bytes (0: whole).
Outcome SplitInPieces(const std::string& text, size_t piece, CAnalyzeCallBackBase* sink = nullptr) {
    CSqlScriptParser parser;
    if (piece == 0)
        piece = text.size() + 1;
    for (size_t at = 0; at < text.size(); at += piece) {
        EXPECT_GE(parser.SplitStatements(sink, std::string_view(text).substr(at, piece)), 0);
    }
    return Snapshot(parser);
}

// Answers every call with `answer(kind, amount)` and records the calls.
class RecordingSink : public CAnalyzeCallBackBase {
  public:
    int OnAnalyzeProgress(int kind, uint64_t amount) override {
        calls.emplace_back(kind, amount);
        return answer ? answer(kind, amount) : 1;
    }
    std::vector<std::pair<int, uint64_t>> calls;
    std::function<int(int, uint64_t)> answer;
};

// The restore's way: inside every batch-th kind-4 call take the statements out and reset.
class BatchingSink : public CAnalyzeCallBackBase {
  public:
    explicit BatchingSink(CSqlScriptParser& parser, int batch) : parser_(parser), batch_(batch) {}
    int OnAnalyzeProgress(int kind, uint64_t) override {
        if (kind != kProgressStatementDone || ++count_ < batch_)
            return 1;
        count_ = 0;
        TakeOut();
        return 1;
    }
    void TakeOut() {
        std::vector<std::string> batch;
        parser_.GetStatements(batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            taken.push_back({parser_.Delimiters[i], batch[i]});
        }
        std::string tail;
        parser_.Reset(tail);
        EXPECT_EQ(tail, "") << "no pending text is held during a kind-4 call";
    }
    std::vector<Statement> taken;

  private:
    CSqlScriptParser& parser_;
    int batch_;
    int count_ = 0;
};

const std::string kFixtures = BRISKLYN_FIXTURES "/splitter/";

}  // namespace

// Only a comment that starts on the last line can run to the end; quotes that hold a line feed
// or a "#" are followed.
TEST(EndsInLineComment, OnlyACommentOnTheLastLineOutsideQuotes) {
    const struct {
        const char* name;
        std::string statement;
        bool ends;
    } cases[] = {
        {"empty", "", false},
        {"a line feed alone", "\n", false},
        {"hash alone", "#", true},
        {"dashes comment", "SELECT 1 -- note", true},
        {"hash comment", "SELECT 1 # note", true},
        {"comment on the last line after a line feed", "SELECT 1\n-- note", true},
        {"comment ended by a line feed", "SELECT 1 -- note\nFROM t", false},
        {"comment ended by the last byte", "SELECT 1 # note\n", false},
        {"hash in a string", "SELECT '#'", false},
        {"hash after a line feed in a string", "SELECT 'a\n# b'", false},
        {"hash after a line feed in a quoted name", "SELECT `a\n# b`", false},
        {"hash after a string that held a line feed", "SELECT 'a\nb' # note", true},
        {"long line without a comment", "SET @sql = '" + std::string(100000, 'x') + "'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndsInLineComment(c.statement), c.ends) << c.name;
}

// A quoted string or name ends at its own quote: a doubled one stands for itself, a backslash
// escapes the next byte in '...' and "..." (never in `...`), and a text that does not close runs
// to the end. The look at a statement's code before it is sent reads quotes by the same rule.
TEST(QuotedTextEnd, EndsAtTheClosingQuote) {
    const struct {
        std::string text;
        size_t at;
        size_t end;
    } cases[] = {
        {"x 'a' y", 0, 0},
        {"x 'a' y", 2, 5},
        {"''", 0, 2},
        {"'it''s' x", 0, 7},
        {"'''' x", 0, 4},
        {"'a\\'b' x", 0, 6},
        {"'a\\\\' x", 0, 5},
        {"\"say \\\"hi\\\"\" x", 0, 12},
        {"\"a\"\"b\" x", 0, 6},
        {"`a\\` x", 0, 4},
        {"`a``b` x", 0, 6},
        {"`a` `b`", 4, 7},
        {"'open", 0, 5},
        {"'ends in a backslash\\", 0, 21},
        {"'doubled at the end''", 0, 21},
        {"'a", 2, 2},
        {"'a' \\ 'b\\'c' x", 0, 3},
        {"'a' \\ 'b\\'c' x", 6, 12},
        {"\"a\" 'b' \"c\\\"\"", 0, 3},
        {"\"a\" 'b' \"c\\\"\"", 8, 13},
        {"'" + std::string(100000, 'x') + "\\'" + std::string(100, 'y') + "'z", 0, 100104},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedTextEnd(c.text, c.at), c.end) << c.text.substr(0, 40) << " at " << c.at;

    const struct {
        std::string statement;
        bool semicolon;
        bool endsInComment;
    } code[] = {
        {"SELECT 'a;b'", false, false},       {"SELECT 'it''s;' # x", false, true},
        {"SELECT 'a\\';' -- x", false, true}, {"SELECT \"a\\\\\"; -- x", true, true},
        {"SELECT `a\\`; # x", true, true},    {"SELECT `a``;` # x", false, true},
        {"SELECT 'open; # x", false, false},
    };
    for (const auto& c : code) {
        const CStatementCode read = ScanStatementCode(c.statement);
        EXPECT_EQ(read.OwnSemicolon, c.semicolon) << c.statement;
        EXPECT_EQ(read.EndsInLineComment, c.endsInComment) << c.statement;
    }
}

TEST(NormalizeSqlText, FlattensOutsideQuotesAndKeepsCommentLineEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"SELECT\r\n  1\r\n", "SELECT   1"},
        {"   ", ""},
        {"\r\n \r\n", ""},
        {" \tx\t ", "\tx\t"},  // only blanks are cut
        {"a  b", "a  b"},
        {"SELECT 'a\r\nb', \"c\nd\", `e\nf`", "SELECT 'a\r\nb', \"c\nd\", `e\nf`"},
        {"SELECT 'it\\'s\n', 'x''\n'", "SELECT 'it\\'s\n', 'x''\n'"},
        {"SELECT 1 -- note\r\n  , 2", "SELECT 1 -- note\n, 2"},
        {"SELECT 1 # note\n\n, 2", "SELECT 1 # note\n, 2"},
        {"SELECT 1 -- note\r\n", "SELECT 1 -- note"},
        {"SELECT 1--1\n", "SELECT 1--1"},  // "--" without a blank is two minus signs
        {"/* a\r\n b */ x", "/* a  b */ x"},
        {"/*!40101 SET x='a\nb' */", "/*!40101 SET x='a\nb' */"},
        {"/*M!100100 SET x='a\nb' */", "/*M!100100 SET x='a\nb' */"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeSqlText(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

namespace {

// A script, split whole, and what the parser then holds.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<Statement> statements;
    std::string pending;
    std::string delimiter = ";";
};

template <size_t N>
void ExpectSplits(const SplitCase (&cases)[N]) {
    for (const auto& c : cases) {
        CSqlScriptParser parser;
        const int rc = parser.SplitStatements(nullptr, c.text);
        const Outcome got = Snapshot(parser);
        EXPECT_EQ(got.statements, c.statements) << c.name;
        EXPECT_EQ(got.pending, c.pending) << c.name;
        EXPECT_EQ(got.delimiter, c.delimiter) << c.name;
        EXPECT_EQ(rc, int(parser.Statements.size())) << c.name;
    }
}

}  // namespace

TEST(SqlSplitter, LineRules) {
    const SplitCase cases[] = {
        {"delimiter line", "DELIMITER $$\nSELECT 1$$\n", {{"$$", "SELECT 1"}}, "", "$$"},
        {"delimiter line in lower case",
         "delimiter $$\r\nSELECT 1$$\r\n",
         {{"$$", "SELECT 1"}},
         "",
         "$$"},
        // The client refuses these lines with a message and goes on.
        {"delimiter word alone is dropped", "DELIMITER\nSELECT 1;\n", {{";", "SELECT 1"}}, ""},
        {"delimiter word with blanks is dropped",
         "DELIMITER   \r\nSELECT 1;\n",
         {{";", "SELECT 1"}},
         ""},
        {"delimiter line inside a statement is text",
         "SELECT 1\nDELIMITER $$\n;\n",
         {{";", "SELECT 1\nDELIMITER $$\n"}},
         ""},
        {"comment lines at a statement start are dropped",
         "-- a\n--\n// it's\n# c\n  -- d\nSELECT 1;\n",
         {{";", "SELECT 1"}},
         ""},
        {"comment lines inside a statement stay",
         "SELECT 1\n// b\n-- c\n# d\n, 2;\n",
         {{";", "SELECT 1\n// b\n-- c\n# d\n, 2"}},
         ""},
        {"blank before the delimiter stays", "SELECT 1 ;\r\n", {{";", "SELECT 1 "}}, ""},
        // The server refuses an empty statement; the client sends nothing for it.
        {"a lone delimiter is nothing", ";\n ; ;\n", {}, ""},
        {"a statement of comments is nothing", "/* a */;\n-- b\n;\n", {}, ""},
        // What runs is the statement's own bytes, but for the CR of a CR LF, which the client
        // drops; the line end after its delimiter is the file's.
        {"line ends inside a statement stay", "SELECT\r\n1;\r\n", {{";", "SELECT\n1"}}, ""},
        {"line ends before the delimiter stay", "SELECT 1\n\n;\n", {{";", "SELECT 1\n\n"}}, ""},
        {"delimiter cut by a carriage return is none",
         "DELIMITER $$\nSELECT\n1$\r$\n",
         {},
         "SELECT\n1$\r$\n",
         "$$"},
        {"a delimiter at the very end ends its statement",
         "SELECT 1;\nSELECT 2;",
         {{";", "SELECT 1"}, {";", "SELECT 2"}},
         ""},
        {"last line without its delimiter is pending",
         "SELECT 1;\nSELECT 2",
         {{";", "SELECT 1"}},
         "SELECT 2"},
        {"blank lines produce nothing", "\n   \n\r\nSELECT 1;\n \r\n", {{";", "SELECT 1"}}, ""},
        {"a tab line is blank", "\t\n-- c\nSELECT 1;\n", {{";", "SELECT 1"}}, ""},
        {"slash-star comment line starts the next statement",
         "/* c */\nSELECT 1;\n",
         {{";", "/* c */\nSELECT 1"}},
         ""},
        {"delimiter at the end of a line comment ends nothing",
         "SELECT 1 -- note;\nSELECT 2;\n",
         {{";", "SELECT 1 -- note;\nSELECT 2"}},
         ""},
        // A line end inside a string, a quoted name or a block comment ends nothing.
        {"string with a line ending in the delimiter",
         "INSERT INTO t VALUES ('a;\r\nb;');\r\n",
         {{";", "INSERT INTO t VALUES ('a;\nb;')"}},
         ""},
        {"escaped quote", "SELECT 'it\\'s;\n';\n", {{";", "SELECT 'it\\'s;\n'"}}, ""},
        {"escaped line feed", "SELECT 'a;\\\n';\n", {{";", "SELECT 'a;\\\n'"}}, ""},
        {"escaped backslash ends nothing",
         "SELECT 'a\\\\';\nSELECT 2;\n",
         {{";", "SELECT 'a\\\\'"}, {";", "SELECT 2"}},
         ""},
        {"doubled quote", "SELECT 'it''s;\n';\n", {{";", "SELECT 'it''s;\n'"}}, ""},
        {"double-quoted string", "SELECT \"a;\nb\";\n", {{";", "SELECT \"a;\nb\""}}, ""},
        {"quoted name",
         "CREATE TABLE `t;\n` (a INT);\n",
         {{";", "CREATE TABLE `t;\n` (a INT)"}},
         ""},
        {"block comment",
         "/*\nDROP TABLE x;\n*/\nSELECT 1;\n",
         {{";", "/*\nDROP TABLE x;\n*/\nSELECT 1"}},
         ""},
        {"executable comment holds code",
         "/*!50003 SELECT ';\n' */;\n",
         {{";", "/*!50003 SELECT ';\n' */"}},
         ""},
        {"quote inside a line comment",
         "SELECT 1 -- don't\n;\nSELECT 2;\n",
         {{";", "SELECT 1 -- don't\n"}, {";", "SELECT 2"}},
         ""},
        {"hash inside a string", "SELECT '#', '-- ';\n", {{";", "SELECT '#', '-- '"}}, ""},
        {"unclosed string stays pending", "SELECT 'a;\nb;\n", {}, "SELECT 'a;\nb;\n"},
        {"routine",
         "DELIMITER ;;\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND;;\nDELIMITER ;\n",
         {{";;", "CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND"}},
         ""},
    };
    ExpectSplits(cases);
}

// Scripts other programs write, read as the mariadb client reads them: the delimiter ends a
// statement wherever it stands outside quotes and comments, DELIMITER lines take the client's
// argument, and line ends and a byte-order mark are the client's (a lone CR ends a line too).
TEST(SqlSplitter, ReadsAScriptAsTheClientDoes) {
    const SplitCase cases[] = {
        {"two statements on a line",
         "INSERT INTO t VALUES (1,'a'); INSERT INTO t VALUES (2,'b');\n",
         {{";", "INSERT INTO t VALUES (1,'a')"}, {";", "INSERT INTO t VALUES (2,'b')"}},
         ""},
        {"three statements on a line, the last without its line end",
         "CREATE DATABASE x;USE x;  SELECT 1 ;",
         {{";", "CREATE DATABASE x"}, {";", "USE x"}, {";", "SELECT 1 "}},
         ""},
        {"delimiters in quotes and comments on such a line",
         "SELECT ';', \"a;b\", `c;d`; SELECT 'it\\';s' /* ; */; SELECT 3 # ;\n, 4; -- ;\n",
         {{";", "SELECT ';', \"a;b\", `c;d`"},
          {";", "SELECT 'it\\';s' /* ; */"},
          {";", "SELECT 3 # ;\n, 4"}},
         ""},
        {"a comment at a line end inside a statement",
         "CREATE TABLE t (\n  a INT, -- the key; it's first\n  b INT # second;\n);\n",
         {{";", "CREATE TABLE t (\n  a INT, -- the key; it's first\n  b INT # second;\n)"}},
         ""},
        {"a procedure, then two statements on one line",
         "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\nDELIMITER ;\n"
         "CALL p(); SELECT 3;\n",
         {{"$$", "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END"},
          {";", "CALL p()"},
          {";", "SELECT 3"}},
         ""},
        {"a DELIMITER line after code on its line is text",
         "SELECT 1; DELIMITER $$\nSELECT 2;\n",
         {{";", "SELECT 1"}, {";", "DELIMITER $$\nSELECT 2"}},
         ""},
        {"a DELIMITER line after comments, which go with it",
         "/* c */\n  -- d\n\tdelimiter //\nSELECT 1//\n",
         {{"//", "SELECT 1"}},
         "",
         "//"},
        {"a DELIMITER line takes one word or a quoted text",
         "DELIMITER $$ junk\nSELECT 1$$\nDELIMITER 'a ''b'\nSELECT 2a 'b\n",
         {{"$$", "SELECT 1"}, {"a 'b", "SELECT 2"}},
         "",
         "a 'b"},
        {"a DELIMITER line with a backslash is dropped",
         "DELIMITER a\\\\b\nSELECT 1;\n",
         {{";", "SELECT 1"}},
         ""},
        {"a DELIMITER line whose quote does not close is text",
         "DELIMITER 'ab\nSELECT 1;\n",
         {},
         "DELIMITER 'ab\nSELECT 1;\n"},
        {"delimiter glued to its word is text",
         "delimiter$$ SELECT 1;\n",
         {{";", "delimiter$$ SELECT 1"}},
         ""},
        {"\"--\" without a blank inside a statement is code",
         "SELECT 1--1; --x\nSELECT 2 --\x01;\n",
         {{";", "SELECT 1--1"}, {";", "SELECT 2 --\x01"}},
         ""},
        {"a version comment holds code, delimiter included",
         "/*!40101 SET a=1 */; /*M!100100 SELECT 1; */\n",
         {{";", "/*!40101 SET a=1 */"}, {";", "/*M!100100 SELECT 1"}},
         "*/\n"},
        {"CR LF line ends", "SELECT 1 -- a\r\n, 2;\r\n", {{";", "SELECT 1 -- a\n, 2"}}, ""},
        // The server ends a line comment at LF only: the CR that ended it for the script
        // becomes one.
        {"CR-only line ends",
         "-- c\rSELECT 1;\rSELECT 2 -- a\r, 3 # b\r;\rDELIMITER $$\rSELECT 4$$\r",
         {{";", "SELECT 1"}, {";", "SELECT 2 -- a\n, 3 # b\n"}, {"$$", "SELECT 4"}},
         "",
         "$$"},
        {"a byte-order mark at the start is skipped",
         "\xEF\xBB\xBFUSE x;\n\xEF\xBB\xBFSELECT 1;\n",
         {{";", "USE x"}, {";", "\xEF\xBB\xBFSELECT 1"}},
         ""},
        {"a byte-order mark before a DELIMITER line",
         "\xEF\xBB\xBF"
         "DELIMITER $$\nSELECT 1$$\n",
         {{"$$", "SELECT 1"}},
         "",
         "$$"},
    };
    ExpectSplits(cases);
}

// The client's own commands in a script, read as the client reads them in batch mode: at the
// start of a line, never joined to a statement.
TEST(SqlSplitter, ReadsTheClientsCommandsAsTheClientDoes) {
    const std::string refused = std::string(kClientCommandRefused);
    const auto notRun = [](const std::string& command, const std::string& line) {
        return "The client command \"" + command + "\" is not run: \"" + line + "\".";
    };
    const SplitCase cases[] = {
        {"use without and with its delimiter",
         "use db\nSELECT 1;\nuse `a``b` junk\nUSE db;\n",
         {{";", "USE `db`"}, {";", "SELECT 1"}, {";", "USE `a``b`"}, {";", "USE db"}},
         ""},
        {"a long form after comments, which go with it",
         "/* c */\n-- d\n  use db\nSELECT 1;\n",
         {{";", "USE `db`"}, {";", "SELECT 1"}},
         ""},
        {"a line holding the delimiter is no long form",
         "use db; SELECT 1;\n",
         {{";", "use db"}, {";", "SELECT 1"}},
         ""},
        {"a long form inside a statement is text",
         "SELECT 6\ngo\n;\nSELECT 7\nuse db\n;\n",
         {{";", "SELECT 6\ngo\n"}, {";", "SELECT 7\nuse db\n"}},
         ""},
        {"words a command does not take make it text",
         "status now\n;\nsourcex y\n;\n",
         {{";", "status now\n"}, {";", "sourcex y\n"}},
         ""},
        {"\\d sets the delimiter, a block of several statements is one",
         "\\d //\nDROP TABLE IF EXISTS t; CREATE TABLE t (a INT); //\n\\d ;\nSELECT 1;\n",
         {{"//", "DROP TABLE IF EXISTS t; CREATE TABLE t (a INT); "}, {";", "SELECT 1"}},
         ""},
        {"a short form inside a statement: it goes on after the command",
         "SELECT 'a'\n\\u db\n, 2;\nSELECT 'b'\n  \\d //\n//\n",
         {{";", "USE `db`"}, {";", "SELECT 'a'\n\n, 2"}, {"//", "SELECT 'b'\n  \n"}},
         "",
         "//"},
        {"a short form's argument runs to the delimiter, the text after it goes on",
         "\\u db;SELECT 1;\n\\u db x;\n",
         {{";", "USE `db;SELECT`"}, {";", "SELECT 1"}, {";", "USE `db`"}},
         ""},
        {"\\g ends the statement under way, \\c drops it, go and clear at a start are nothing",
         "SELECT 3\n\\g\nSELECT 4\n\\c\ngo\nclear\nSELECT 5;\n\\g SELECT 6;\n",
         {{";", "SELECT 3\n"}, {";", "SELECT 5"}, {";", "SELECT 6"}},
         ""},
        {"commands that change nothing a script sends",
         "print\nrehash\nwarnings\nnowarning\nstatus\nprompt x>\ntee /tmp/out\nnotee\n"
         "\\W\n\\w\n\\p\n\\#\n\\s\n\\T /tmp/out\n\\t\n\\R y>\nstatus;\nSELECT 7;\n",
         {{";", "SELECT 7"}},
         ""},
        {"charset, long and short, and as a statement",
         "charset latin1\n\\C utf8mb4\nCHARSET 'ascii';\n",
         {{";", "SET NAMES 'latin1'"}, {";", "SET NAMES 'utf8mb4'"}, {";", "SET NAMES 'ascii'"}},
         ""},
        {"system and pager are refused by name, the statements after them still split",
         "SELECT 1;\nsystem echo hi\n\\! echo hi\nSELECT 2;\npager less\nsystem ls;\n"
         "SELECT 3;\n",
         {{";", "SELECT 1"},
          {refused, notRun("system", "system echo hi")},
          {refused, notRun("system", "\\! echo hi")},
          {";", "SELECT 2"},
          {refused, notRun("pager", "pager less")},
          {refused, notRun("system", "system ls")},
          {";", "SELECT 3"}},
         ""},
        {"source in a script that is no file, by a relative or a missing name",
         "source part.sql\n\\. /no/such/file.sql\nsource\nSELECT 1;\n",
         {{refused,
           "The client command \"source\" names a file by a relative name in a script that is "
           "no file: \"source part.sql\"."},
          {refused, "The file of the client command \"source\" cannot be read: /no/such/file.sql"},
          {refused, "The client command \"source\" names no file: \"source\"."},
          {";", "SELECT 1"}},
         ""},
        {"the CR of a CR LF is dropped, in strings and stored code too; a lone CR stays",
         "INSERT INTO m VALUES (1, 'line one\r\nline two\rz');\r\nDELIMITER $$\r\n"
         "CREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 'a\r\nb';\r\nEND$$\r\n",
         {{";", "INSERT INTO m VALUES (1, 'line one\nline two\rz')"},
          {"$$", "CREATE PROCEDURE p()\nBEGIN\n  SELECT 'a\nb';\nEND"}},
         "",
         "$$"},
        {"our backup files know no command and keep every byte",
         "-- Brisklyn 5.8\r\n--\r\nuse db\r\n\\d //\r\nINSERT INTO m VALUES ('a\r\nb');\r\n",
         {{";", "use db\r\n\\d //\r\nINSERT INTO m VALUES ('a\r\nb')"}},
         ""},
    };
    ExpectSplits(cases);
}

// A backslash in code (outside quotes and comments), anywhere on a line: at the line end it is
// dropped, before a command's letter it is that command, before any other byte it stays text.
TEST(SqlSplitter, ReadsBackslashesInCodeAsTheClientDoes) {
    const SplitCase cases[] = {
        {"a backslash at a line end, inside a statement and after one, is dropped",
         "INSERT INTO a1 VALUES (1, \\\n2);\nSELECT 3;\\\nSELECT 4;\n\\\nSELECT 5, \\\r\n6;\r\n",
         {{";", "INSERT INTO a1 VALUES (1, \n2)"},
          {";", "SELECT 3"},
          {";", "SELECT 4"},
          {";", "SELECT 5, \n6"}},
         ""},
        {"the last byte of the script", "SELECT 7 \\", {}, "SELECT 7 \\"},
        {"\\g and \\G after statement text end it, the line goes on after them",
         "INSERT INTO t VALUES (1)\\g\nSELECT 1\\G\nSELECT 2\\g SELECT 3;\nSELECT 4 \\G;\n",
         {{";", "INSERT INTO t VALUES (1)"},
          {";", "SELECT 1"},
          {";", "SELECT 2"},
          {";", "SELECT 3"},
          {";", "SELECT 4 "}},
         ""},
        {"\\c after statement text drops it",
         "INSERT INTO t VALUES (99)\\c\nSELECT 1\n, 2\\c SELECT 3;\n",
         {{";", "SELECT 3"}},
         ""},
        {"a short form with an argument after statement text",
         "SELECT 11 \\u db\n;\nSELECT 12; \\d //\nSELECT 13//\n",
         {{";", "USE `db`"}, {";", "SELECT 11 \n"}, {";", "SELECT 12"}, {"//", "SELECT 13"}},
         "",
         "//"},
        {"a backslash before no command's letter stays, and the byte after it is text",
         "SELECT \\N, 1;\nSELECT 2 \\';\nSELECT 3 \\x 'a;';\n",
         {{";", "SELECT \\N, 1"}, {";", "SELECT 2 \\'"}, {";", "SELECT 3 \\x 'a;'"}},
         ""},
        {"in quotes and comments a backslash is no command",
         "SELECT 'a\\g', \"b\\c\", `c\\g` /* \\c */ -- \\g\n, 'd\\\ne' # \\\n;\n",
         {{";", "SELECT 'a\\g', \"b\\c\", `c\\g` /* \\c */ -- \\g\n, 'd\\\ne' # \\\n"}},
         ""},
        {"our backup files know no command: every backslash stays",
         "-- Brisklyn 5.8\nSELECT 1 \\\n, 2\\g;\n",
         {{";", "SELECT 1 \\\n, 2\\g"}},
         ""},
    };
    ExpectSplits(cases);
}

// Backslashes in quoted strings follow the session's sql_mode as the script sets it, as the
// client follows the mode the server reports after each statement.
TEST(SqlSplitter, FollowsTheScriptsSqlModeForBackslashesInStrings) {
    const SplitCase cases[] = {
        {"set by name, and back",
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'p\\', \"d\\\";\n"
         "SET sql_mode='';\nSELECT 'q\\';', 1;\n",
         {{";", "SET sql_mode='NO_BACKSLASH_ESCAPES'"},
          {";", "SELECT 'p\\', \"d\\\""},
          {";", "SET sql_mode=''"},
          {";", "SELECT 'q\\';', 1"}},
         ""},
        {"our full backup: saved in a variable, set in a version comment, restored",
         "-- Brisklyn 5.8\n"
         "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
         "/*!50003 SET @OLD_TEMP_SQL_MODE=@@SQL_MODE */;\n"
         "/*!50003 SET SQL_MODE='STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES' */;\n"
         "DELIMITER ;;\nCREATE PROCEDURE p() SELECT 'p\\' ;;\nDELIMITER ;\n"
         "/*!50003 SET SQL_MODE=@OLD_TEMP_SQL_MODE */;\nSELECT 'q\\';', 1;\n",
         {{";", "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */"},
          {";", "/*!50003 SET @OLD_TEMP_SQL_MODE=@@SQL_MODE */"},
          {";", "/*!50003 SET SQL_MODE='STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES' */"},
          {";;", "CREATE PROCEDURE p() SELECT 'p\\' "},
          {";", "/*!50003 SET SQL_MODE=@OLD_TEMP_SQL_MODE */"},
          {";", "SELECT 'q\\';', 1"}},
         ""},
        {"a fragment: set by number",
         "SET @@session.sql_mode=1412431872;\nINSERT INTO t VALUES ('c\\');\n"
         "SET @@session.sql_mode=1411383296;\nINSERT INTO t VALUES ('d\\'');\n",
         {{";", "SET @@session.sql_mode=1412431872"},
          {";", "INSERT INTO t VALUES ('c\\')"},
          {";", "SET @@session.sql_mode=1411383296"},
          {";", "INSERT INTO t VALUES ('d\\'')"}},
         ""},
        {"the global mode, a statement's own mode and other variables leave the session's",
         "SET GLOBAL sql_mode='NO_BACKSLASH_ESCAPES';\n"
         "SET STATEMENT sql_mode='NO_BACKSLASH_ESCAPES' FOR SELECT 1;\n"
         "SET @m='NO_BACKSLASH_ESCAPES', @@session.sql_mode_x=1;\nSELECT 'a\\';', 2;\n"
         "SET SESSION sql_mode=@m;\nSELECT 'b\\';\nSET sql_mode=DEFAULT;\nSELECT 'c\\';';\n",
         {{";", "SET GLOBAL sql_mode='NO_BACKSLASH_ESCAPES'"},
          {";", "SET STATEMENT sql_mode='NO_BACKSLASH_ESCAPES' FOR SELECT 1"},
          {";", "SET @m='NO_BACKSLASH_ESCAPES', @@session.sql_mode_x=1"},
          {";", "SELECT 'a\\';', 2"},
          {";", "SET SESSION sql_mode=@m"},
          {";", "SELECT 'b\\'"},
          {";", "SET sql_mode=DEFAULT"},
          {";", "SELECT 'c\\';'"}},
         ""},
        {"quoted punctuation is no part of a SET's shape; a block's first statement counts",
         "SET @x = ',', @y = '=', sql_mode = 'NO_BACKSLASH_ESCAPES';\nSELECT 'a\\';\nDELIMITER //\n"
         "SET sql_mode = ''; SELECT 'b\\\\' //\nDELIMITER ;\nSELECT 'c\\';';\n",
         {{";", "SET @x = ',', @y = '=', sql_mode = 'NO_BACKSLASH_ESCAPES'"},
          {";", "SELECT 'a\\'"},
          {"//", "SET sql_mode = ''; SELECT 'b\\\\' "},
          {";", "SELECT 'c\\';'"}},
         ""},
        {"a backslash at a line end in a string: text under the mode",
         "SET sql_mode = 'ansi,no_backslash_escapes';\nSELECT 'e\\\n';\n",
         {{";", "SET sql_mode = 'ansi,no_backslash_escapes'"}, {";", "SELECT 'e\\\n'"}},
         ""},
    };
    ExpectSplits(cases);

    // The mode holds across the texts of a file and through a sink that takes the statements
    // out and resets the parser as each completes (the restore's way); Reset clears it.
    CSqlScriptParser parser;
    BatchingSink sink(parser, 1);
    parser.SplitStatements(&sink, "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'a");
    parser.SplitStatements(&sink, "\\';\nSELECT 'b\\';\n");
    sink.TakeOut();
    const std::vector<Statement> expected = {
        {";", "SET sql_mode='NO_BACKSLASH_ESCAPES'"}, {";", "SELECT 'a\\'"}, {";", "SELECT 'b\\'"}};
    EXPECT_EQ(sink.taken, expected);
    parser.SplitStatements(nullptr, "SELECT 'c\\';', 1;\n");
    EXPECT_EQ(Snapshot(parser).statements, (std::vector<Statement>{{";", "SELECT 'c\\';', 1"}}));
}

// A statement list stored now and run later (an "Execute SQL script" task) keeps the commands
// that read files or run programs as written; running it splits them again.
TEST(SqlSplitter, KeepsCommandsThatReadFilesOrRunProgramsForLater) {
    CSqlScriptParser parser;
    parser.KeepClientCommands = 1;
    parser.SplitStatements(nullptr,
                           "source part.sql\n\\. /x.sql\nsystem ls\n\\! ls\npager less\nuse db\n"
                           "SOURCE y.sql;\nSELECT 1;\n");
    std::vector<std::string> out;
    parser.GetStatements(out);
    const std::vector<std::string> kept = {"source part.sql", "\\. /x.sql", "system ls",
                                           "\\! ls",          "pager less", "USE `db`",
                                           "SOURCE y.sql",    "SELECT 1"};
    EXPECT_EQ(out, kept);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(IsKeptClientCommand(kept[i]), i != 5 && i != 7) << kept[i];
    EXPECT_FALSE(IsKeptClientCommand("sources x"));
    EXPECT_FALSE(IsKeptClientCommand("status"));
    EXPECT_FALSE(IsKeptClientCommand("\\u db"));
}

// Our backup files were written for a reader that took a delimiter at the end of a line comment
// for the statement's end (a routine whose text ends with a comment): read so still, and only
// in them.
TEST(SqlSplitter, OurBackupFilesEndAStatementAtADelimiterEndingALineComment) {
    const std::string body =
        "DELIMITER $$\r\nCREATE PROCEDURE p() SELECT 1 -- note$$  \r\nDELIMITER ;\r\n"
        "INSERT INTO t VALUES (1) # logged;\r\nSELECT 2;\r\n";
    const SplitCase cases[] = {
        {"our file",
         "-- Brisklyn 5.8\r\n--\r\n" + body,
         {{"$$", "CREATE PROCEDURE p() SELECT 1 -- note"},
          {";", "INSERT INTO t VALUES (1) # logged"},
          {";", "SELECT 2"}},
         ""},
        {"another file", body, {}, body.substr(body.find("CREATE")), "$$"},
    };
    ExpectSplits(cases);
}

// Fragments of earlier builds hold a logged compound statement on one line with no DELIMITER
// lines of its own: in our files a delimiter ends a statement only at the end of its line, so
// they split as they always did; any other file splits as the client splits it.
TEST(SqlSplitter, OurBackupFilesEndAStatementOnlyAtTheEndOfALine) {
    const std::string body =
        "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END;  \r\nINSERT INTO t VALUES ('a;');\r\n";
    const SplitCase cases[] = {
        {"our file",
         "-- Brisklyn 5.8\r\n--\r\n" + body,
         {{";", "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END"},
          {";", "INSERT INTO t VALUES ('a;')"}},
         ""},
        {"another file",
         body,
         {{";", "CREATE PROCEDURE p() BEGIN SELECT 1"},
          {";", "SELECT 2"},
          {";", "END"},
          {";", "INSERT INTO t VALUES ('a;')"}},
         ""},
    };
    ExpectSplits(cases);
}

TEST(SqlSplitter, DumpBodyGivesTheExpectedStatements) {
    const std::string body = ReadFile(kFixtures + "dump-body.sql");
    const auto expected = LoadExpected(kFixtures + "dump-body.expected");
    ASSERT_FALSE(expected.empty());
    const Outcome whole = SplitInPieces(body, 0);
    EXPECT_EQ(whole.statements, expected);
    EXPECT_EQ(whole.pending, "");
    EXPECT_EQ(whole.delimiter, ";");
    EXPECT_EQ(whole.atStart, 1);
}

// Every piece size puts boundaries inside statements, strings, comments and DELIMITER lines.
TEST(SqlSplitter, DumpBodySplitsTheSameInPiecesOfAnySize) {
    const std::string body = ReadFile(kFixtures + "dump-body.sql");
    const Outcome whole = SplitInPieces(body, 0);
    std::vector<size_t> sizes;
    for (size_t s = 1; s <= 80; ++s)
        sizes.push_back(s);
    for (size_t s : {97, 128, 251, 512, 1000, 1024, 2047})
        sizes.push_back(s);
    for (size_t s : sizes)
        EXPECT_EQ(SplitInPieces(body, s), whole) << "pieces of " << s;
}

// Random scripts built from the awkward pieces: whatever the piece boundaries, the same result.
TEST(SqlSplitter, RandomScriptsSplitTheSameInRandomPieces) {
    const std::vector<std::string> parts = {
        "SELECT 1",
        ";",
        "\n",
        "\r\n",
        " ",
        "'a;",
        "'",
        "\"b;",
        "\"",
        "`c;",
        "`",
        "\\",
        "-- x;",
        "--",
        "#y;",
        "/*",
        "*/",
        "/*!",
        "$$",
        "DELIMITER $$",
        "DELIMITER ;",
        "//",
        "\t",
        "''",
        "x",
        "-",
        "*",
        "/",
        ";;",
        "/*M!",
        "\r",
        "--x",
        "delimiter '$ $'",
        "\xEF\xBB\xBF",
        "-- Brisklyn 5.8\n",
        "use x",
        "\\u y",
        "\\d //",
        "\\g",
        "\\c",
        "go",
        "status",
        "system z",
        "charset a",
        "source s",
        "\\. t",
        "\\!",
        "\\",
    };
    std::mt19937 rng(20240501);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int n = 1 + int(rng() % 60);
        for (int i = 0; i < n; ++i)
            text += parts[rng() % parts.size()];
        const Outcome whole = SplitInPieces(text, 0);
        for (size_t piece : {1, 2, 3, 5, 8}) {
            ASSERT_EQ(SplitInPieces(text, piece), whole)
                << ::testing::PrintToString(text) << " in pieces of " << piece;
        }
        // Uneven pieces.
        CSqlScriptParser parser;
        for (size_t at = 0; at < text.size();) {
            const size_t len = 1 + rng() % 9;
            parser.SplitStatements(nullptr, std::string_view(text).substr(at, len));
            at += len;
        }
        ASSERT_EQ(Snapshot(parser), whole) << ::testing::PrintToString(text);
    }
}

// The pending text is what counts: when it changed after the call that left it, the next call
// starts from the changed text.
TEST(SqlSplitter, ChangedPendingTextIsScannedAgain) {
    CSqlScriptParser parser;
    parser.SplitStatements(nullptr, "SELECT 'a\n");
    ASSERT_EQ(parser.Statements.size(), 1u);
    parser.Statements.back() = "SELECT 1\n";  // the quote is gone
    parser.SplitStatements(nullptr, ";\nSELECT 2;\n");
    EXPECT_EQ(Snapshot(parser).statements,
              (std::vector<Statement>{{";", "SELECT 1\n"}, {";", "SELECT 2"}}));
}

TEST(SqlSplitter, PendingTextGetStatementsAndReset) {
    CSqlScriptParser parser;
    EXPECT_EQ(parser.SplitStatements(nullptr, "DELIMITER $$\nSELECT 1$$\nSELECT\r\n 2"), 2);
    std::vector<std::string> out = {"old"};
    EXPECT_EQ(parser.GetStatements(out), 2);
    EXPECT_EQ(out, std::vector<std::string>{"SELECT 1"});
    // The next call takes the pending text up again; the delimiter carries over.
    EXPECT_EQ(parser.SplitStatements(nullptr, "$$\nSELECT"), 3);
    EXPECT_EQ(parser.GetStatements(out), 3);
    EXPECT_EQ(out, (std::vector<std::string>{"SELECT 1", "SELECT\n 2"}));
    std::string tail = "old";
    parser.Reset(tail);
    EXPECT_EQ(tail, "SELECT");
    EXPECT_TRUE(parser.Statements.empty());
    EXPECT_TRUE(parser.Delimiters.empty());
    EXPECT_EQ(parser.Delimiter, ";");
    EXPECT_EQ(parser.AtStatementStart, 1);
    parser.Reset(tail);
    EXPECT_EQ(tail, "");
}

// A NUL byte in code marks the text as no SQL script (binary files, UTF-16); inside quotes and
// comments it is data. Reset clears the mark.
TEST(SqlSplitter, NulByteInCodeMarksTheText) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        int32_t marked;
    } cases[] = {
        {"SELECT 'a\0b', \"\0\", `\0`;\n/* \0 */ -- \0\nSELECT 1;\n"s, 0},
        {"SELECT 1;\nSE\0LECT 2;\n"s, 1},
        {"S\0E\0L"s, 1},  // a pending tail counts too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        CSqlScriptParser parser;
        parser.SplitStatements(nullptr, c.text);
        EXPECT_EQ(parser.NulInCode, c.marked);
        std::string tail;
        parser.Reset(tail);
        EXPECT_EQ(parser.NulInCode, 0);
    }
}

// The end of a script: a last statement without its delimiter becomes a statement, one cut
// inside a quote or comment is told apart, and a rest without code is dropped.
TEST(SqlSplitter, CompletePendingStatementAtTheEndOfAScript) {
    const struct {
        const char* text;
        int result;
        std::vector<std::string> statements;
    } cases[] = {
        {"SELECT 1;\nSELECT\r\n 2", kPendingCompleted, {"SELECT 1", "SELECT\n 2"}},
        {"SELECT 1;\n  SELECT 2 \t\r\n", kPendingCompleted, {"SELECT 1", "SELECT 2"}},
        {"SELECT 1 -- a\r, 2 -- b", kPendingCompleted, {"SELECT 1 -- a\n, 2 -- b"}},
        {"DELIMITER $$\nSELECT 1$", kPendingCompleted, {"SELECT 1$"}},
        {"SELECT 1;\nSELECT 2;", kPendingNone, {"SELECT 1", "SELECT 2"}},
        {"SELECT 1;\n", kPendingNone, {"SELECT 1"}},
        {"SELECT 1;\n-- the end", kPendingNone, {"SELECT 1"}},
        {"SELECT 1;\n/* the end */ ", kPendingNone, {"SELECT 1"}},
        {"SELECT 1;\nDELIMITER ;", kPendingNone, {"SELECT 1"}},
        {"SELECT 1;\n   ", kPendingNone, {"SELECT 1"}},
        {"SELECT 1;\nINSERT INTO t VALUES ('ab;\ncd", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nINSERT INTO t VALUES ('ab\\", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nSELECT `a", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nSELECT \"a", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nSELECT 2 /* note", kPendingCut, {"SELECT 1"}},
        // What waited for more text is read once the script ends.
        {"SELECT 1;\nSELECT 2 /*", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nSELECT 'a\\", kPendingCut, {"SELECT 1"}},
        {"SELECT 1;\nSELECT 2 --", kPendingCompleted, {"SELECT 1", "SELECT 2 --"}},
        {"SELECT 1;\ndelimiter $$", kPendingNone, {"SELECT 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CSqlScriptParser parser;
        parser.SplitStatements(nullptr, c.text);
        EXPECT_EQ(parser.CompletePendingStatement(), c.result);
        std::vector<std::string> out;
        parser.GetStatements(out);
        EXPECT_EQ(out, c.statements);
    }
}

TEST(SqlSplitter, ProgressCalls) {
    CSqlScriptParser parser;
    RecordingSink sink;
    EXPECT_EQ(parser.SplitStatements(&sink, "SELECT 1;\n\nSELECT 2;\nSEL"), 3);
    const std::vector<std::pair<int, uint64_t>> want = {{2, 24}, {4, 1},  {1, 10}, {1, 11},
                                                        {4, 2},  {1, 21}, {1, 24}};
    EXPECT_EQ(sink.calls, want);
    // The counter of the next call starts from the entries held, the pending text taken out.
    sink.calls.clear();
    EXPECT_EQ(parser.SplitStatements(&sink, "ECT 3;\n"), 3);
    EXPECT_EQ(sink.calls, (std::vector<std::pair<int, uint64_t>>{{2, 7}, {4, 3}, {1, 7}, {1, 7}}));
}

TEST(SqlSplitter, SinkTakingStatementsOutLosesNoneAndKeepsTheDelimiter) {
    const std::string body = ReadFile(kFixtures + "dump-body.sql");
    const auto expected = LoadExpected(kFixtures + "dump-body.expected");
    for (size_t piece : {size_t(0), size_t(1), size_t(7), size_t(64), size_t(500)}) {
        for (int batch : {1, 3}) {
            CSqlScriptParser parser;
            BatchingSink sink(parser, batch);
            const size_t step = piece == 0 ? body.size() : piece;
            for (size_t at = 0; at < body.size(); at += step) {
                ASSERT_GE(parser.SplitStatements(&sink, std::string_view(body).substr(at, step)),
                          0);
            }
            sink.TakeOut();
            EXPECT_EQ(sink.taken, expected) << "pieces of " << piece << ", batch " << batch;
        }
    }
    // A reset inside the call leaves the call's delimiter in force afterwards.
    const size_t inTrigger = body.find("  SET NEW.name");
    ASSERT_NE(inTrigger, std::string::npos);
    CSqlScriptParser parser;
    BatchingSink sink(parser, 1);
    ASSERT_GE(parser.SplitStatements(&sink, std::string_view(body).substr(0, inTrigger + 5)), 0);
    EXPECT_EQ(parser.Delimiter, "$$");
    EXPECT_EQ(parser.AtStatementStart, 0);
    ASSERT_GE(parser.SplitStatements(&sink, std::string_view(body).substr(inTrigger + 5)), 0);
    sink.TakeOut();
    EXPECT_EQ(sink.taken, expected);
}

TEST(SqlSplitter, CancelReturnsAtOnceAndKeepsTheStateBeforeTheCall) {
    const std::string text = "SELECT 1$$\nDELIMITER ;\nSELECT 2;\nSELECT 3;\nSELECT 4;\n";
    struct Case {
        int kind;
        int nth;  // cancel at the nth call of that kind
        size_t statementsKept;
    } cases[] = {{2, 1, 0}, {1, 1, 1}, {1, 3, 2}, {4, 1, 1}, {4, 3, 3}, {1, 6, 4}};
    for (const auto& c : cases) {
        CSqlScriptParser parser;
        ASSERT_EQ(parser.SplitStatements(nullptr, "DELIMITER $$\nSELECT 0$$\nSELECT"), 2);
        ASSERT_EQ(parser.AtStatementStart, 0);  // "SELECT" is taken
        RecordingSink sink;
        int seen = 0;
        bool cancelled = false;
        sink.answer = [&](int kind, uint64_t) {
            EXPECT_FALSE(cancelled) << "called again after the cancel";
            if (kind == c.kind && ++seen == c.nth)
                cancelled = true;
            return cancelled ? 0 : 1;
        };
        EXPECT_EQ(parser.SplitStatements(&sink, " " + text), kSplitCancelled)
            << c.kind << "/" << c.nth;
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(parser.Statements.size(), 1 + c.statementsKept) << c.kind << "/" << c.nth;
        EXPECT_EQ(parser.Delimiter, "$$");
        EXPECT_EQ(parser.AtStatementStart, 1);
        EXPECT_FALSE(parser.Delimiters.back().empty()) << "the pending text is gone";
    }
}

namespace {

// The fixture repeated until it is more than `bytes` long, with its expected statements.
std::string RepeatedBody(size_t bytes, std::vector<Statement>& expected) {
    const std::string body = ReadFile(kFixtures + "dump-body.sql");
    const auto once = LoadExpected(kFixtures + "dump-body.expected");
    std::string text;
    expected.clear();
    while (text.size() <= bytes) {
        text += body;
        expected.insert(expected.end(), once.begin(), once.end());
    }
    return text;
}

}  // namespace

// A file read in pieces starts with a small one and doubles it up to the chunk asked for: the
// pieces of a chunk of a few megabytes end in other places than the chunk's own would.
TEST(SqlSplitFile, WholeAndChunkedGiveTheSameStatements) {
    TempDir dir;
    std::vector<Statement> expected;
    const std::string text = RepeatedBody(40 * kViewGranularity, expected);
    const std::string path = dir.File("dump.sql");
    WriteFile(path, text);
    const int64_t size = int64_t(text.size());
    for (int64_t chunk :
         {int64_t(0), int64_t(-5), int64_t(1), int64_t(kViewGranularity), int64_t(100000),
          int64_t(2 * kViewGranularity), int64_t(1) << 20, int64_t(3) << 20, size - 1, size}) {
        CSqlScriptParser parser;
        RecordingSink sink;
        const int rc = parser.SplitFile(path, &sink, chunk);
        EXPECT_EQ(rc, int(expected.size())) << "chunk " << chunk;
        EXPECT_EQ(Snapshot(parser).statements, expected) << "chunk " << chunk;
        const bool chunked = chunk > 0 && chunk < size;
        const auto kind3 = std::count_if(sink.calls.begin(), sink.calls.end(),
                                         [](const auto& c) { return c.first == 3; });
        EXPECT_EQ(kind3, chunked ? 1 : 0) << "chunk " << chunk;
        if (chunked) {
            EXPECT_EQ(sink.calls.front(), (std::pair<int, uint64_t>(3, uint64_t(size))));
        }
    }
}

TEST(SqlSplitFile, RestoreSinkTakesEveryStatementFromChunks) {
    TempDir dir;
    std::vector<Statement> expected;
    const std::string path = dir.File("dump.sql");
    WriteFile(path, RepeatedBody(4 * kViewGranularity, expected));
    CSqlScriptParser parser;
    BatchingSink sink(parser, 1000);
    EXPECT_GE(parser.SplitFile(path, &sink, kViewGranularity), 0);
    sink.TakeOut();
    EXPECT_EQ(sink.taken, expected);
}

// source runs the named file's statements in its place: a relative name from the folder of the
// file that names it, its last statement without a delimiter included, its delimiter changes
// holding after it. A file that cannot be read, sources itself or is cut inside a quote gives
// an entry refusing it, and the statements after it still split.
TEST(SqlSplitFile, SourcedFilesSplitInTheirPlace) {
    TempDir dir;
    const std::string sub = dir.Path() + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string main = dir.File("main.sql");
    WriteFile(main,
              "CREATE TABLE a (x TEXT);\nsource part.sql\nINSERT INTO a VALUES ('3');\n"
              "SELECT 'dropped'\n\\. sub/deep.sql\nSELECT 'after deep'//\ndelimiter ;\n"
              "SOURCE part.sql;\nsource missing.sql\nsource self.sql\nsource cut.sql\n"
              "SELECT 'end';\n");
    WriteFile(dir.File("part.sql"),
              "INSERT INTO a VALUES ('1');\r\nINSERT INTO a VALUES ('x\r\ny')");
    WriteFile(dir.File("sub/deep.sql"), "source inner.sql\ndelimiter //\n");
    WriteFile(dir.File("sub/inner.sql"), "\xEF\xBB\xBFSELECT 'inner';\n");
    WriteFile(dir.File("self.sql"), "SELECT 'self';\nsource self.sql\n");
    WriteFile(dir.File("cut.sql"), "SELECT 'c1';\nSELECT 'c2");
    const std::string refused = std::string(kClientCommandRefused);
    const std::string file = "The file of the client command \"source\" ";
    const std::vector<Statement> expected = {
        {";", "CREATE TABLE a (x TEXT)"},
        {";", "INSERT INTO a VALUES ('1')"},
        {";", "INSERT INTO a VALUES ('x\ny')"},
        {";", "INSERT INTO a VALUES ('3')"},
        {";", "SELECT 'inner'"},
        {"//", "SELECT 'after deep'"},
        {";", "INSERT INTO a VALUES ('1')"},
        {";", "INSERT INTO a VALUES ('x\ny')"},
        {refused, file + "cannot be read: " + dir.Path() + "/missing.sql"},
        {";", "SELECT 'self'"},
        {refused, file + "is being read already (it sources itself): " + dir.Path() + "/self.sql"},
        {";", "SELECT 'c1'"},
        {refused, file + "ends inside a quoted text or a comment: " + dir.Path() + "/cut.sql"},
        {";", "SELECT 'end'"},
    };
    CSqlScriptParser whole;
    EXPECT_EQ(whole.SplitFile(main, nullptr, 0), int(expected.size()));
    EXPECT_EQ(Snapshot(whole).statements, expected);
    EXPECT_EQ(whole.Delimiter, ";");
    // The restore's way: the statements taken out as each completes, sourced ones included.
    CSqlScriptParser parser;
    BatchingSink sink(parser, 1);
    EXPECT_GE(parser.SplitFile(main, &sink, 0), 0);
    sink.TakeOut();
    EXPECT_EQ(sink.taken, expected);
}

// The client takes a source command's file name from the rest of its line: a folder's name may
// hold a blank; blanks at the end go, quotes are part of the name.
TEST(SqlSplitFile, ASourcedFileNameRunsToTheLineEnd) {
    TempDir dir;
    const std::string sub = dir.Path() + "/sub dir";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    WriteFile(dir.File("sub dir/nested.sql"), "SELECT 'nested';\n");
    const std::string main = dir.File("main.sql");
    WriteFile(main,
              "source sub dir/nested.sql\n\\. sub dir/nested.sql \t\r\n"
              "SELECT 1; \\. " +
                  sub +
                  "/nested.sql\nsource sub dir/nested.sql;\n"
                  "source 'sub dir/nested.sql'\n");
    const std::string refused = std::string(kClientCommandRefused);
    const std::vector<Statement> expected = {
        {";", "SELECT 'nested'"},
        {";", "SELECT 'nested'"},
        {";", "SELECT 1"},
        {";", "SELECT 'nested'"},
        {";", "SELECT 'nested'"},
        {refused, "The file of the client command \"source\" cannot be read: " + dir.Path() +
                      "/'sub dir/nested.sql'"},
    };
    CSqlScriptParser parser;
    EXPECT_EQ(parser.SplitFile(main, nullptr, 0), int(expected.size()));
    EXPECT_EQ(Snapshot(parser).statements, expected);
}

// A sourced file larger than a view is read view by view, as the script itself, and splits as
// it splits alone (our backup file, sourced from a script of the client); a cancel inside it
// ends the whole split.
TEST(SqlSplitFile, ASourcedFileOfSeveralViewsSplitsAsAlone) {
    TempDir dir;
    std::vector<Statement> expected;
    WriteFile(dir.File("dump.sql"), RepeatedBody(3 * kViewGranularity, expected));
    const std::string main = dir.File("main.sql");
    WriteFile(main, "SELECT 1;\nsource dump.sql\nSELECT 2;\n");
    expected.insert(expected.begin(), {";", "SELECT 1"});
    expected.push_back({";", "SELECT 2"});
    CSqlScriptParser parser;
    BatchingSink sink(parser, 1000);
    EXPECT_GE(parser.SplitFile(main, &sink, kViewGranularity), 0);
    sink.TakeOut();
    EXPECT_EQ(sink.taken, expected);

    CSqlScriptParser cancelled;
    RecordingSink stopper;
    int statements = 0;
    stopper.answer = [&](int kind, uint64_t) {
        return kind == kProgressStatementDone && ++statements == 100 ? 0 : 1;
    };
    EXPECT_EQ(cancelled.SplitFile(main, &stopper, kViewGranularity), kSplitFileStopped);
    EXPECT_TRUE(cancelled.Statements.empty());
    EXPECT_EQ(cancelled.Delimiter, ";");
    // Progress stays at the source line while the sourced file is read.
    for (const auto& [kind, amount] : stopper.calls) {
        if (kind == kProgressConsumed) {
            EXPECT_LE(amount, 26u);
        }
    }
}

TEST(SqlSplitFile, FilesThatCannotBeSplit) {
    TempDir dir;
    const std::string empty = dir.File("empty.sql");
    WriteFile(empty, "");
    CSqlScriptParser parser;
    parser.SplitStatements(nullptr, "SELECT 1;\n");
    EXPECT_EQ(parser.SplitFile(empty, nullptr, 0), kSplitFileFailed);
    EXPECT_EQ(parser.SplitFile(dir.Path() + "/missing.sql", nullptr, 0), kSplitFileFailed);
    EXPECT_EQ(parser.SplitFile(dir.Path(), nullptr, 0), kSplitFileFailed);  // a folder
    EXPECT_EQ(parser.Statements.size(), 1u) << "a file that cannot be read resets nothing";
}

// The check before a restore holds the files a script sources, at any depth, to the script's
// own rules, and names the file at fault by the path the splitter read it from (a relative
// name from the folder of the file that names it). A file sourced again under the delimiter
// and sql_mode it was read with counts the statements and leaves the state it left the first
// time; under another state it is read again. A file that sources itself is the run's to
// report, as the run refuses it where it stands.
TEST(CheckScriptFile, SourcedFilesAreHeldToTheScriptsRules) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.Path() + "/sub").c_str(), 0700), 0);
    WriteFile(dir.File("sub/cut.sql"), "SELECT 1;\nSELECT 'x");
    WriteFile(dir.File("sub/comment.sql"), "SELECT 1;\n/* SELECT 2;");
    WriteFile(dir.File("sub/base64.sql"), "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\n");
    WriteFile(dir.File("sub/comments.sql"), "-- nothing\n# to run\n");
    WriteFile(dir.File("sub/empty.sql"), "");
    WriteFile(dir.File("sub/delimiter.sql"), "delimiter //\r\n");
    ASSERT_EQ(mkfifo(dir.File("sub/fifo.sql").c_str(), 0600), 0);  // no writer: opens never end
    WriteFile(dir.File("sub/nul.sql"), std::string("SELECT 1;\n\0\n", 12));
    WriteFile(dir.File("sub/deep.sql"), "SELECT 1;\nsource cut.sql\n");
    WriteFile(dir.File("sub/good.sql"), "SELECT 1;\n");
    WriteFile(dir.File("sub/sourcesonly.sql"), "source good.sql\n");
    WriteFile(dir.File("sub/nobackslash.sql"), "SET sql_mode = 'NO_BACKSLASH_ESCAPES';\n");
    WriteFile(dir.File("sub/self.sql"), "SELECT 1;\nsource self.sql\n");
    const std::string sub = dir.Path() + "/sub/";
    const struct {
        const char* script;
        int result;
        std::string faulty;
    } cases[] = {
        {"SELECT 0;\nsource sub/cut.sql\nSELECT 9;\n", kScriptFileCut, sub + "cut.sql"},
        {"SELECT 0;\n\\. sub/comment.sql\nSELECT 9;\n", kScriptFileCut, sub + "comment.sql"},
        // Sourced files need no statement of their own: the client reads them as they are (a
        // text of no statement goes to the server as one, which answers it).
        {"SELECT 0;\nsource sub/base64.sql\n", kScriptFileSplits, ""},
        {"SELECT 0;\nsource sub/comments.sql\n", kScriptFileSplits, ""},
        {"SELECT 0;\nsource sub/empty.sql\n", kScriptFileSplits, ""},
        {"source sub/delimiter.sql\nSELECT 0//\n", kScriptFileSplits, ""},
        {"source sub/delimiter.sql\n", kScriptFileNoStatement, ""},  // the script itself holds none
        {"SELECT 0;\nsource sub/fifo.sql\nSELECT 9;\n", kScriptFileUnreadable, sub + "fifo.sql"},
        {"SELECT 0;\nsource sub/nul.sql\nSELECT 9;\n", kScriptFileNotSqlText, sub + "nul.sql"},
        {"SELECT 0;\nsource sub/deep.sql\nSELECT 9;\n", kScriptFileCut, sub + "cut.sql"},
        {"SELECT 0;\nsource sub/good.sql\nsource sub/sourcesonly.sql\n", kScriptFileSplits, ""},
        {"source sub/nobackslash.sql\nSET sql_mode = '';\nsource sub/nobackslash.sql\n"
         "SELECT 'p\\';\n",
         kScriptFileSplits, ""},
        {"SELECT 0;\nsource sub/self.sql\n", kScriptFileSplits, ""},
        {"SELECT 0;\nsource sub/missing.sql\nSELECT 9;\n", kScriptFileUnreadable,
         sub + "missing.sql"},
        {"SELECT 0;\nsource sub\n", kScriptFileUnreadable, dir.Path() + "/sub"},  // a folder
        {"SELECT 0;\nsource sub/cut.sql", kScriptFileCut, sub + "cut.sql"},       // no line end
    };
    const std::string main = dir.File("main.sql");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        WriteFile(main, c.script);
        for (const int64_t chunk : {int64_t(0), int64_t(kViewGranularity)}) {
            std::string faulty = "old";
            EXPECT_EQ(CheckScriptFile(main, chunk, {}, faulty), c.result);
            EXPECT_EQ(faulty, c.faulty);
        }
    }
}

// A NUL byte in code makes the file no SQL script: the split ends with the view that held it,
// so a large binary file costs one view of memory, not the file (a file of NUL bytes has no
// line end at all and would be carried whole). The parser is reset.
TEST(SqlSplitFile, ANulByteInCodeEndsTheSplitWithItsView) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string nul(8 * kViewGranularity, '\0');
    std::string later = "SELECT 1;\n";
    later.resize(2 * kViewGranularity, ' ');
    later += "SEL\0ECT 2;\n"s + std::string(6 * kViewGranularity, 'x');
    const struct {
        std::string text;
        uint64_t views;  // the views read
    } cases[] = {{nul, 1}, {later, 3}};
    for (const auto& c : cases) {
        const std::string path = dir.File("binary.sql");
        WriteFile(path, c.text);
        for (int64_t chunk : {int64_t(0), int64_t(kViewGranularity)}) {
            CSqlScriptParser parser;
            RecordingSink sink;
            EXPECT_EQ(parser.SplitFile(path, &sink, chunk), kSplitFileNotSqlText);
            uint64_t views = 0;
            for (const auto& [kind, amount] : sink.calls)
                views += kind == kProgressTextLength ? 1 : 0;
            EXPECT_EQ(views, chunk == 0 ? 1 : c.views) << "chunk " << chunk;
            EXPECT_TRUE(parser.Statements.empty());
            EXPECT_EQ(parser.NulInCode, 0);
        }
    }
}

TEST(SqlSplitFile, FileTruncatedWhileReadIsAnError) {
    TempDir dir;
    std::vector<Statement> expected;
    const std::string path = dir.File("dump.sql");
    WriteFile(path, RepeatedBody(4 * kViewGranularity, expected));
    CSqlScriptParser parser;
    RecordingSink sink;
    sink.answer = [&](int kind, uint64_t) {
        if (kind == kProgressTextLength) {
            EXPECT_EQ(truncate(path.c_str(), 1000), 0);
        }
        return 1;
    };
    EXPECT_EQ(parser.SplitFile(path, &sink, kViewGranularity), kSplitFileFailed);
}

TEST(SqlSplitFile, CancelGivesMinusTwoAndAResetParser) {
    TempDir dir;
    std::vector<Statement> expected;
    const std::string path = dir.File("dump.sql");
    WriteFile(path, RepeatedBody(2 * kViewGranularity, expected));
    for (int64_t chunk : {int64_t(0), int64_t(kViewGranularity)}) {
        for (int kind : {1, 2, 3, 4}) {
            if (kind == 3 && chunk == 0)
                continue;  // no file-size call in whole mode
            CSqlScriptParser parser;
            RecordingSink sink;
            // The first call of kinds 2 and 3, the second of kinds 1 and 4.
            const int nth = kind == 2 || kind == 3 ? 1 : 2;
            int calls = 0;
            sink.answer = [&](int k, uint64_t) { return k == kind && ++calls == nth ? 0 : 1; };
            EXPECT_EQ(parser.SplitFile(path, &sink, chunk), kSplitFileStopped)
                << "chunk " << chunk << ", kind " << kind;
            EXPECT_TRUE(parser.Statements.empty());
            EXPECT_EQ(parser.Delimiter, ";");
        }
    }
}
