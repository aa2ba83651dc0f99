// What the conversion of a binary log learns of a table from the server that wrote it: its keys
// as the server defines them, asked of that table alone however many others the server has,
// and the foreign keys of the whole server read once until the tables may have changed.
#include "engine/binlog/BinlogSourceConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BinlogReplay.h"
#include "support/TestServer.h"

namespace {

class BinlogSourceConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(session);
        for (const std::string& name : {db, other}) {
            Exec("DROP DATABASE IF EXISTS `" + name + "`");
            Exec("CREATE DATABASE `" + name + "`");
        }
    }
    void TearDown() override {
        for (const std::string& name : {db, other})
            session.Execute("DROP DATABASE IF EXISTS `" + name + "`");
    }
    void Exec(const std::string& sql) { ASSERT_EQ(session.Execute(sql), kSessionOk) << sql; }
    int64_t Status(const char* name) {
        return std::stoll(binlogtest::QueryValue(
            session, std::string("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                                 "WHERE VARIABLE_NAME = '") +
                         name + "'"));
    }

    CMySQLSession session;
    const std::string db = testserver::UniqueDatabaseName();
    const std::string other = testserver::UniqueDatabaseName("_o");
};

// Which keys a table's rows can be found by: a primary key or a unique key of NOT NULL
// columns, in the key's order; not a key on a column's prefix; nothing for a table that a
// foreign key refers to, from its own database, from another, or from itself, whatever its
// name.
TEST_F(BinlogSourceConnection, KeysAsTheServerDefinesThem) {
    const struct {
        const char* table;
        const char* columns;
        bool known;
        std::vector<uint32_t> key;
    } cases[] = {
        {"pk", "id INT PRIMARY KEY, v INT", true, {0}},
        {"reversed", "a INT, b INT, c INT, PRIMARY KEY (c, a)", true, {2, 0}},
        {"unique_not_null", "v INT, id INT NOT NULL, UNIQUE KEY (id)", true, {1}},
        {"unique_nullable", "v INT, id INT NULL, UNIQUE KEY (id)", false, {}},
        {"prefix", "id INT NOT NULL, b VARCHAR(100) NOT NULL, UNIQUE KEY (b(10))", false, {}},
        {"no_key", "v INT", false, {}},
        {"parent", "id INT PRIMARY KEY", false, {}},
        {"child",
         "id INT PRIMARY KEY, pid INT, FOREIGN KEY (pid) REFERENCES parent (id)",
         true,
         {0}},
        {"far_parent", "id INT PRIMARY KEY", false, {}},
        {"tree", "id INT PRIMARY KEY, up INT, FOREIGN KEY (up) REFERENCES tree (id)", false, {}},
        // Names the server's file names do not hold as they are.
        {"p\xc3\xa4-rent", "id INT PRIMARY KEY", false, {}},
        {"odd child",
         "id INT PRIMARY KEY, pid INT, FOREIGN KEY (pid) REFERENCES `p\xc3\xa4-rent` (id)",
         true,
         {0}},
        {"free$", "id INT PRIMARY KEY", true, {0}},
    };
    for (const auto& c : cases)
        Exec("CREATE TABLE `" + db + "`.`" + c.table + "` (" + c.columns + ") ENGINE=InnoDB");
    Exec("CREATE TABLE `" + other +
         "`.`far_child` (id INT PRIMARY KEY, pid INT, FOREIGN KEY "
         "(pid) REFERENCES `" +
         db + "`.`far_parent` (id)) ENGINE=InnoDB");

    CBinlogSourceConnection source(session.Handle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const CBinlogTableKeys keys = source.TableKeys(db, c.table);
        EXPECT_EQ(keys.Known, c.known);
        if (c.known) {
            EXPECT_EQ(keys.Key, c.key);
        }
    }
    // Names are the log's bytes: another case is another table.
    EXPECT_FALSE(source.TableKeys(db, "PK").Known);
}

// The question about one table reads as many rows of information_schema with a hundred more
// tables on the server as without them. (The server's foreign keys, read at the first question,
// are read before: other tests add and drop theirs meanwhile.)
TEST_F(BinlogSourceConnection, AQuestionReadsTheTableAloneWhateverElseTheServerHolds) {
    Exec("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY, a INT NOT NULL, b INT, UNIQUE KEY (a))");
    Exec("CREATE TABLE `" + db + "`.first (id INT PRIMARY KEY)");
    auto rowsRead = [this] {
        CBinlogSourceConnection source(session.Handle());
        EXPECT_TRUE(source.TableKeys(db, "first").Known);
        const int64_t before = Status("HANDLER_READ_RND_NEXT");
        const CBinlogTableKeys keys = source.TableKeys(db, "t");
        EXPECT_TRUE(keys.Known);
        return Status("HANDLER_READ_RND_NEXT") - before;
    };
    const int64_t alone = rowsRead();
    for (int i = 0; i < 100; ++i) {
        Exec("CREATE TABLE `" + other + "`.t" + std::to_string(i) +
             " (id INT PRIMARY KEY, c1 INT, c2 INT, c3 INT, c4 INT, c5 INT)");
    }
    EXPECT_EQ(rowsRead(), alone);
}

// The server's foreign keys are read at the first question and kept: a key added later counts
// once Forget says the tables may have changed.
TEST_F(BinlogSourceConnection, ForeignKeysAreReadOnceUntilForget) {
    for (const char* table : {"a", "b", "c"})
        Exec("CREATE TABLE `" + db + "`.`" + table + "` (id INT PRIMARY KEY)");
    CBinlogSourceConnection source(session.Handle());
    const int64_t before = Status("QUESTIONS");
    for (const char* table : {"a", "b", "c"})
        EXPECT_TRUE(source.TableKeys(db, table).Known) << table;
    // The foreign keys once, the keys of each table, and the counting query itself.
    EXPECT_EQ(Status("QUESTIONS") - before, 1 + 3 + 1);

    Exec("CREATE TABLE `" + other +
         "`.r (id INT PRIMARY KEY, aid INT, FOREIGN KEY (aid) "
         "REFERENCES `" +
         db + "`.a (id))");
    EXPECT_TRUE(source.TableKeys(db, "a").Known);
    source.Forget();
    EXPECT_FALSE(source.TableKeys(db, "a").Known);
    EXPECT_TRUE(source.TableKeys(db, "b").Known);
}

}  // namespace
