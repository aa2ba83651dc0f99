// Full backups through the session: what they write restores through the mariadb client to the
// same tables, views, triggers, routines and events, in both output layouts; the order of
// events and outputs; stops and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "support/DumpRoundTrip.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace {

using Events = std::vector<std::pair<int, std::string>>;
using Names = std::vector<std::string>;
void Sql(CMySQLSession& s, const std::string& sql) {
    roundtrip::Exec(s, sql);
}

// A sink that keeps the outputs apart as the file sink does (a new one at event 20, back to
// the loose output after 21), and can refuse a chosen statement or progress step.
class FullBackupSink : public CMySQLCallBackBase {
  public:
    struct Output {
        std::string database;  // "" outside events 20 and 21
        std::string text;
    };

    int OnSqlText(std::string text) override {
        if (stopped)
            ++offeredAfterStop;
        if (refuseSql && refuseSql(text)) {
            stopped = true;
            return 0;
        }
        outputs.back().text += text;
        ++statements;
        return 1;
    }
    int OnMessage(int code, std::string text) override {
        if (stopped)
            ++offeredAfterStop;
        if (code == kEventOutputBegin)
            outputs.push_back({text, ""});
        else if (code == kEventOutputEnd)
            outputs.push_back({"", ""});
        events.emplace_back(code, std::move(text));
        return 1;
    }
    int OnProgress(int kind, int count) override {
        if (stopped)
            ++offeredAfterStop;
        progress.emplace_back(kind, count);
        if (refuseProgressAt != 0 && static_cast<int>(progress.size()) == refuseProgressAt) {
            stopped = true;
            return 0;
        }
        return 1;
    }

    // The outputs that hold something, or that a database's events framed.
    std::vector<Output> Files() const {
        std::vector<Output> files;
        for (const Output& o : outputs) {
            if (!o.database.empty() || !o.text.empty())
                files.push_back(o);
        }
        return files;
    }
    std::string All() const {
        std::string all;
        for (const Output& o : outputs)
            all += o.text;
        return all;
    }
    Events Failures() const {
        Events out;
        for (const auto& e : events) {
            if (e.first < 0)
                out.push_back(e);
        }
        return out;
    }
    // Steps of kind 1 reported, and the total of kind 0 (-1 when none came).
    std::pair<int, int> ProgressTotals() const {
        int total = -1;
        int steps = 0;
        for (const auto& [kind, count] : progress) {
            if (kind == 0)
                total = count;
            else
                steps += count;
        }
        return {total, steps};
    }

    std::vector<Output> outputs{{"", ""}};
    Events events;
    std::vector<std::pair<int, int>> progress;
    std::function<bool(const std::string&)> refuseSql;
    int refuseProgressAt = 0;  // 1-based
    bool stopped = false;
    int statements = 0;
    int offeredAfterStop = 0;  // sink calls after the refusal: there must be none
};

// Every object of `db` selected, as the server lists them.
CDatabaseItem Everything(CMySQLSession& s, const std::string& db) {
    CDatabaseItem item;
    item.Name = db;
    EXPECT_EQ(s.ListObjects(item, db), kSessionOk);
    return item;
}

CBackupObjectsBlock Selecting(std::vector<CDatabaseItem> databases) {
    CBackupObjectsBlock block;
    block.arrDatabase = std::move(databases);
    return block;
}

// Restores each output in turn through the mariadb client on the server of `prefix`.
void Restore(const std::string& prefix, const FullBackupSink& sink) {
    for (const FullBackupSink::Output& file : sink.Files()) {
        SCOPED_TRACE("output of " + file.database);
        std::string output;
        EXPECT_EQ(roundtrip::RunClientOn(prefix, "", file.text, output), 0) << output;
        EXPECT_EQ(output, "");
    }
}

// The session variables a backup changes, to see them given back.
std::string SessionState(CMySQLSession& s) {
    return roundtrip::Value(s,
                            "SELECT CONCAT_WS('|', @@unique_checks, @@foreign_key_checks, "
                            "@@sql_mode, @@time_zone, @@sql_notes, @@character_set_client, "
                            "@@character_set_results, @@in_transaction)");
}

// The round-trip fixture: a utf8mb4 database holding every value and object kind of the
// shared fixture, a view that uses a function and views listed after it, a table, routine and
// trigger with non-ASCII names and texts; and a latin1 database with a view over a table
// with a non-ASCII name, a trigger and a procedure with latin1 literals.
class FullBackupRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(source_);
        ASSERT_OPEN_SESSION(target_, "BRISKLYN_TEST2");
        one_ = testserver::UniqueDatabaseName("_1");
        two_ = testserver::UniqueDatabaseName("_2");
        three_ = testserver::UniqueDatabaseName("_3");
        copy_ = testserver::UniqueDatabaseName("_copy");
        Sql(source_, "SET time_zone = '+00:00'");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source_, one_, "CHARACTER SET utf8mb4"));
        ASSERT_NO_FATAL_FAILURE(roundtrip::AddValueTables(source_));
        ASSERT_NO_FATAL_FAILURE(roundtrip::AddObjects(source_));
        Sql(source_, "INSERT INTO t SELECT seq, CONCAT('row ', seq) FROM seq_1_to_300");
        Sql(source_, "CREATE TABLE `tæble é` (`çol` VARCHAR(20), n INT) CHARSET=utf8mb4");
        Sql(source_, "INSERT INTO `tæble é` VALUES ('ünï 😀', 1), (NULL, 2)");
        Sql(source_,
            "CREATE FUNCTION `fünc`() RETURNS VARCHAR(20) CHARSET utf8mb4 DETERMINISTIC "
            "RETURN 'é😀'");
        Sql(source_, "CREATE VIEW `vüe` AS SELECT `çol`, `fünc`() AS f FROM `tæble é`");
        Sql(source_,
            "CREATE TRIGGER `trï` BEFORE UPDATE ON `tæble é` FOR EACH ROW SET NEW.`çol` = "
            "'ça 😀'");
        // Objects that read back only under the settings they were made with: a function
        // whose || means CONCAT, an event whose time is of another time zone.
        Sql(source_, "SET SESSION sql_mode = 'PIPES_AS_CONCAT'");
        Sql(source_,
            "CREATE FUNCTION f_pipes() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a' || 'b'");
        Sql(source_, "SET SESSION sql_mode = DEFAULT");
        Sql(source_, "SET time_zone = '+05:00'");
        Sql(source_,
            "CREATE EVENT e_zone ON SCHEDULE AT '2031-06-01 12:00:00' ON COMPLETION PRESERVE "
            "DISABLE DO DELETE FROM log");
        Sql(source_, "SET time_zone = '+00:00'");

        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source_, two_, "CHARACTER SET latin1"));
        Sql(source_, "CREATE TABLE `café` (id INT PRIMARY KEY, s VARCHAR(20), b BLOB)");
        Sql(source_, "INSERT INTO `café` VALUES (1, 'é', 0x00FF), (2, NULL, NULL), (3, '', '')");
        Sql(source_, "CREATE VIEW `vé` AS SELECT id, s FROM `café` WHERE s <> 'ç'");
        Sql(source_,
            "CREATE TRIGGER `tr` BEFORE INSERT ON `café` FOR EACH ROW SET NEW.s = "
            "CONCAT(NEW.s, 'ç')");
        Sql(source_, "CREATE PROCEDURE `p` () SELECT 'déjà' AS x");
        // A procedure written by a latin1 client: its text is stored in latin1.
        ASSERT_EQ(source_.Execute("SET NAMES latin1"), kSessionOk);
        ASSERT_EQ(source_.Execute("CREATE PROCEDURE p_latin() SELECT 'd\xE9j\xE0' AS x"),
                  kSessionOk);
        ASSERT_EQ(source_.Execute("SET NAMES utf8mb4"), kSessionOk);

        // A database of a character set that no client can use.
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source_, three_, "CHARACTER SET utf16"));
        Sql(source_, "CREATE TABLE w (id INT PRIMARY KEY, s VARCHAR(10))");
        Sql(source_, "INSERT INTO w VALUES (1, 'ü€😀'), (2, NULL)");
        Sql(source_, "CREATE VIEW vw AS SELECT s FROM w");
        for (const std::string& db : {one_, two_, three_, copy_})
            target_.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }
    void TearDown() override {
        for (const std::string& db : {one_, two_, three_})
            source_.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        for (const std::string& db : {one_, two_, three_, copy_})
            target_.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }

    CMySQLSession source_;
    CMySQLSession target_;
    std::string one_, two_, three_, copy_;
};

TEST_F(FullBackupRoundTrip, RestoresInBothLayouts) {
    struct Case {
        const char* name;
        int32_t perDatabase;
        bool renamed;  // one database, written under another name
    };
    const Case cases[] = {
        {"one output", 0, false},
        {"one output per database", 1, false},
        {"one output, new name", 0, true},
        {"one output per database, new name", 1, true},
    };
    const auto beforeState = SessionState(source_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CDatabaseItem> selection = {Everything(source_, one_)};
        if (!c.renamed) {
            selection.push_back(Everything(source_, two_));
            selection.push_back(Everything(source_, three_));
        }
        FullBackupSink sink;
        int64_t serverTime = 0;
        ASSERT_EQ(source_.BackupFull(&serverTime, c.perDatabase, &sink, c.renamed ? copy_ : "", 1,
                                     Selecting(selection)),
                  0);
        EXPECT_EQ(sink.Failures(), Events{});
        EXPECT_GT(serverTime, 0);
        EXPECT_EQ(SessionState(source_), beforeState);
        const auto files = sink.Files();
        ASSERT_EQ(files.size(), c.perDatabase != 0 ? selection.size() : 1u);
        if (c.perDatabase != 0) {
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ(files[i].database, selection[i].Name);
        }

        ASSERT_NO_FATAL_FAILURE(Restore("BRISKLYN_TEST2", sink));
        const std::vector<std::pair<std::string, std::string>> copies =
            c.renamed
                ? std::vector<std::pair<std::string, std::string>>{{one_, copy_}}
                : std::vector<std::pair<std::string, std::string>>{{one_, one_}, {two_, two_}};
        for (const auto& [original, restored] : copies) {
            SCOPED_TRACE(original + " restored as " + restored);
            const auto checksums = roundtrip::Checksums(source_, original);
            EXPECT_EQ(checksums.size(), original == one_ ? 7u : 1u);
            EXPECT_EQ(roundtrip::Checksums(target_, restored), checksums);
            const auto definitions = roundtrip::Definitions(source_, original);
            EXPECT_EQ(roundtrip::Definitions(target_, restored), definitions);
        }
        // The restored objects work together: the procedure fills the table through the
        // trigger, the views read it through the functions.
        const std::string& restored = c.renamed ? copy_ : one_;
        ASSERT_EQ(target_.SelectDatabase(restored), kDatabaseSelected);
        Sql(target_, "CALL p_fill(2)");
        EXPECT_EQ(roundtrip::Value(target_, "SELECT COUNT(*) FROM v_a WHERE q = '''x;y''z\";$'"),
                  "2");
        EXPECT_EQ(roundtrip::Value(target_, "SELECT GROUP_CONCAT(f) FROM `vüe`"), "é😀,é😀");
        EXPECT_EQ(roundtrip::Value(target_, "SELECT f_pipes()"), "ab");
        for (const std::string& db : {one_, two_, three_, copy_})
            target_.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }
}

// The dump as the statement classifier reads it back: the databases and objects dumped.
TEST_F(FullBackupRoundTrip, ClassifierReadsTheDumpIntoItsTree) {
    FullBackupSink sink;
    ASSERT_EQ(source_.BackupFull(nullptr, 0, &sink, "", 1,
                                 Selecting({Everything(source_, one_), Everything(source_, two_)})),
              0);
    testsupport::TempFolder dir;
    const std::string file = dir / "full.sql";
    testsupport::WriteBytes(file, sink.All());
    for (const int64_t chunk : {int64_t(0), int64_t(4096)}) {
        SCOPED_TRACE(chunk);
        CSqlScriptParser parser;
        ASSERT_EQ(parser.AnalyzeFile(file, nullptr, chunk), kAnalyzeDone);
        std::vector<CDatabaseItem> items;
        parser.GetDatabaseItems(items);
        ASSERT_EQ(items.size(), 2u);
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string& db = i == 0 ? one_ : two_;
            const CDatabaseItem& item = items[i];
            SCOPED_TRACE(db);
            EXPECT_EQ(item.Name, db);
            EXPECT_EQ(item.IsDelete, 0);
            const std::pair<const CDatabaseObjectList*, const char*> lists[] = {
                {&item.arrTableList, "TABLE"},
                {&item.arrViewList, "VIEW"},
                {&item.arrTriggerList, "TRIGGER"},
                {&item.arrFunctions, "FUNCTION"},
                {&item.arrStoredProcedures, "PROCEDURE"},
                {&item.arrEvents, "EVENT"},
            };
            for (const auto& [list, kind] : lists) {
                SCOPED_TRACE(kind);
                Names found;
                for (const CDatabaseObjectItem& o : *list)
                    found.push_back(o.Name + (o.IsDelete != 0 ? " (dropped)" : ""));
                std::sort(found.begin(), found.end());
                // The classifier reads names as the server does.
                Names expected = roundtrip::ObjectNames(source_, db, kind);
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(found, expected);
            }
        }
    }
}

// A small selection: database a whole (state 3), b partly (state 2, one of its tables left
// out), c not at all (state 1).
class FullBackupSmall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(s_);
        a_ = testserver::UniqueDatabaseName("_a");
        b_ = testserver::UniqueDatabaseName("_b");
        c_ = testserver::UniqueDatabaseName("_c");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s_, a_));
        Sql(s_, "CREATE TABLE t1 (id INT PRIMARY KEY, v VARCHAR(10))");
        Sql(s_, "INSERT INTO t1 SELECT seq, CONCAT('v', seq) FROM seq_1_to_30");
        Sql(s_, "CREATE VIEW v1 AS SELECT id FROM t1");
        Sql(s_, "CREATE TRIGGER tr1 BEFORE INSERT ON t1 FOR EACH ROW SET NEW.v = 'x'");
        Sql(s_, "CREATE FUNCTION f1() RETURNS INT DETERMINISTIC RETURN 1");
        Sql(s_, "CREATE PROCEDURE p1() SELECT 1");
        Sql(s_, "CREATE EVENT e1 ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s_, b_));
        Sql(s_, "CREATE TABLE t2 (id INT)");
        Sql(s_, "CREATE TABLE t3 (id INT)");
        Sql(s_, "CREATE VIEW v2 AS SELECT id FROM t2");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s_, c_));
        Sql(s_, "CREATE TABLE t4 (id INT)");
    }
    void TearDown() override {
        for (const std::string& db : {a_, b_, c_})
            s_.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }

    CBackupObjectsBlock Selection() {
        CDatabaseItem a = Everything(s_, a_);
        CDatabaseItem b = Everything(s_, b_);
        b.SelectState = kSelectPartly;
        for (CDatabaseObjectItem& t : b.arrTableList) {
            if (t.Name == "t3")
                t.SelectState = kSelectNone;
        }
        CDatabaseItem c = Everything(s_, c_);
        c.SelectState = kSelectNone;
        return Selecting({a, c, b});
    }

    CMySQLSession s_;
    std::string a_, b_, c_;
};

TEST_F(FullBackupSmall, EventsAndOutputsInOrder) {
    const Events a = {{0, a_},    {2, "t1"},  {3, "t1"},  {4, "v1"},  {5, "v1"},
                      {8, "tr1"}, {9, "tr1"}, {10, "f1"}, {11, "f1"}, {12, "p1"},
                      {13, "p1"}, {14, "e1"}, {15, "e1"}};
    const Events b = {{0, b_}, {2, "t2"}, {3, "t2"}, {4, "v2"}, {5, "v2"}};
    auto cat = [](std::initializer_list<Events> parts) {
        Events all;
        for (const Events& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // One output: structures and rows of every database, then the views of every database.
    const Events oneOutput = cat({a,
                                  {{1, a_}},
                                  b,
                                  {{1, b_}},
                                  {{16, a_}, {6, "v1"}, {7, "v1"}, {17, a_}},
                                  {{16, b_}, {6, "v2"}, {7, "v2"}, {17, b_}}});
    // One output per database: each framed by 20 and 21, its final views after its routines.
    const Events perDatabase = cat({{{20, a_}},
                                    a,
                                    {{6, "v1"}, {7, "v1"}, {1, a_}, {21, a_}},
                                    {{20, b_}},
                                    b,
                                    {{6, "v2"}, {7, "v2"}, {1, b_}, {21, b_}}});

    for (const int32_t perDb : {0, 1}) {
        SCOPED_TRACE(perDb);
        FullBackupSink sink;
        ASSERT_EQ(s_.BackupFull(nullptr, perDb, &sink, "", 1, Selection()), 0);
        EXPECT_EQ(sink.events, perDb != 0 ? perDatabase : oneOutput);
        // a: a table, a view twice, four routines and events; b: two tables, a view twice.
        EXPECT_EQ(sink.ProgressTotals(), std::make_pair(11, 11));
        EXPECT_EQ(sink.progress.front(), std::make_pair(0, 11));

        const std::string all = sink.All();
        EXPECT_NE(all.find("/*!40000 DROP DATABASE IF EXISTS `" + a_ + "` */;"), std::string::npos);
        EXPECT_EQ(all.find("DROP DATABASE IF EXISTS `" + b_ + "`"), std::string::npos);
        EXPECT_EQ(all.find(c_), std::string::npos);
        EXPECT_EQ(all.find("`t3`"), std::string::npos);
        // Every output has its own head and tail.
        const auto files = sink.Files();
        ASSERT_EQ(files.size(), perDb != 0 ? 2u : 1u);
        for (const auto& f : files) {
            EXPECT_EQ(f.text.rfind("SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT;\r\n", 0),
                      0u);
            const std::string tail = "/*!40101 SET SQL_NOTES=@OLD_SQL_NOTES */;\r\n";
            EXPECT_EQ(f.text.substr(f.text.size() - tail.size()), tail);
        }
    }

    // Without CREATE DATABASE statements a section names its database by USE alone.
    CBackupObjectsBlock block = Selection();
    block.AdvancedSettings.AddCreateDataBase = 0;
    FullBackupSink sink;
    ASSERT_EQ(s_.BackupFull(nullptr, 1, &sink, "", 1, block), 0);
    const std::string all = sink.All();
    EXPECT_EQ(all.find("DATABASE"), std::string::npos);
    EXPECT_NE(all.find("USE `" + a_ + "`;\r\nDROP TABLE IF EXISTS `t1`;\r\n"), std::string::npos);
}

// A stop anywhere ends the backup with 2: nothing more reaches the sink, and the session has
// its variables back.
TEST_F(FullBackupSmall, StopsEndTheBackupWith2) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> refuseSql;
        int refuseProgressAt;
        bool nothingWritten;
    };
    const Case cases[] = {
        {"at the progress total", nullptr, 1, true},
        {"at a progress step", nullptr, 3, false},
        {"in the head",
         [](const std::string& s) { return s.find("SQL_MODE") != std::string::npos; }, 0, false},
        {"inside a table", [](const std::string& s) { return s.rfind("INSERT INTO `t1`", 0) == 0; },
         0, false},
        {"inside a procedure",
         [](const std::string& s) { return s.find("PROCEDURE `p1`") != std::string::npos; }, 0,
         false},
        {"at a final view",
         [](const std::string& s) { return s.find("VIEW `v2` AS") != std::string::npos; }, 0,
         false},
        {"in the tail",
         [](const std::string& s) { return s.find("SET SQL_MODE=@OLD") != std::string::npos; }, 0,
         false},
    };
    const std::string before = SessionState(s_);
    for (const int32_t perDb : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (perDb != 0 ? ", per database" : ""));
            FullBackupSink sink;
            sink.refuseSql = c.refuseSql;
            sink.refuseProgressAt = c.refuseProgressAt;
            CBackupObjectsBlock block = Selection();
            block.AdvancedSettings.SingleTransaction = 1;
            EXPECT_EQ(s_.BackupFull(nullptr, perDb, &sink, "", 1, block), 2);
            EXPECT_TRUE(sink.stopped);
            EXPECT_EQ(sink.offeredAfterStop, 0);
            EXPECT_EQ(sink.statements == 0, c.nothingWritten);
            EXPECT_EQ(sink.Failures(), Events{});
            EXPECT_EQ(SessionState(s_), before);
        }
    }
}

TEST_F(FullBackupSmall, FailuresAndContinueEvenIfError) {
    // Objects that vanished after they were listed: a table (with the trigger on it, and the
    // view over it left invalid), and a whole database.
    CBackupObjectsBlock block = Selection();
    CBackupObjectsBlock none = Selection();
    for (CDatabaseItem& d : none.arrDatabase)
        d.SelectState = kSelectNone;
    Sql(s_, "DROP TABLE `" + a_ + "`.t1");
    Sql(s_, "DROP DATABASE `" + b_ + "`");
    const std::string before = SessionState(s_);

    block.AdvancedSettings.ContinueEvenIfError = 0;
    {
        FullBackupSink sink;
        EXPECT_EQ(s_.BackupFull(nullptr, 0, &sink, "", 1, block), 1);
        EXPECT_EQ(sink.Failures(), (Events{{-24, "show create table"}}));
        EXPECT_EQ(SessionState(s_), before);
    }
    // Going on: the missing table and database are reported and passed over, every other
    // object is written, and no object is read from another database than its own.
    block.AdvancedSettings.ContinueEvenIfError = 1;
    for (const int32_t perDb : {0, 1}) {
        SCOPED_TRACE(perDb);
        FullBackupSink sink;
        EXPECT_EQ(s_.BackupFull(nullptr, perDb, &sink, "", 1, block), 0);
        Events expected = {{-24, "show create table"},
                           {-25, "show fields from"},
                           {-25, "show fields from"},
                           {-30, "show create trigger"},
                           {-34, b_}};  // once, not again in the views pass
        EXPECT_EQ(sink.Failures(), expected);
        EXPECT_EQ(sink.ProgressTotals(), std::make_pair(11, 11));
        const std::string all = sink.All();
        EXPECT_NE(all.find("PROCEDURE `p1`"), std::string::npos);
        EXPECT_EQ(all.find("`t2`"), std::string::npos);
        EXPECT_EQ(all.find("`v2`"), std::string::npos);
        EXPECT_EQ(SessionState(s_), before);
    }

    // Nothing selected: a failure, or with ContinueEvenIfError a head and a tail alone.
    for (const int32_t keepGoing : {0, 1}) {
        SCOPED_TRACE(keepGoing);
        none.AdvancedSettings.ContinueEvenIfError = keepGoing;
        FullBackupSink sink;
        EXPECT_EQ(s_.BackupFull(nullptr, 0, &sink, "", 1, none), keepGoing != 0 ? 0 : 1);
        EXPECT_EQ(sink.Failures(), (Events{{-17, "database frame"}}));
        EXPECT_EQ(sink.events.size(), 1u);
        if (keepGoing != 0) {
            EXPECT_NE(sink.All().find("SET @OLD_SQL_MODE"), std::string::npos);
            EXPECT_NE(sink.All().find("SET SQL_MODE=@OLD_SQL_MODE"), std::string::npos);
        } else {
            EXPECT_EQ(sink.statements, 0);
        }
    }
}

}  // namespace
