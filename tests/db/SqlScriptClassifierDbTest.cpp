#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

extern char** environ;

namespace {

// Runs a program with arguments (no shell); its exit status, or -1 when it did not run.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

const CDatabaseItem* FindItem(const std::vector<CDatabaseItem>& items, const std::string& name) {
    for (const CDatabaseItem& item : items) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

std::vector<std::string> NamesOf(const CDatabaseObjectList& list) {
    std::vector<std::string> names;
    for (const CDatabaseObjectItem& o : list)
        names.push_back(o.Name + (o.IsDelete != 0 ? "!" : ""));
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

// The analysis of a dump that mariadb-dump wrote from the test server: every database and
// object of it, nothing dropped, nothing taken from row values or routine bodies.
TEST(SqlScriptClassifierDb, AnalyzesADumpOfTheServer) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    const std::string shop = testserver::UniqueDatabaseName("_shop");
    const std::string audit = testserver::UniqueDatabaseName("_audit");
    const std::vector<std::string> setup = {
        "DROP DATABASE IF EXISTS `" + shop + "`",
        "DROP DATABASE IF EXISTS `" + audit + "`",
        "CREATE DATABASE `" + shop + "`",
        "CREATE DATABASE `" + audit + "`",
        "CREATE TABLE `" + shop + "`.`orders` (id INT PRIMARY KEY, note VARCHAR(100))",
        "INSERT INTO `" + shop +
            "`.`orders` VALUES (1, 'use the house'), (2, 'drop table x; create view y')",
        "CREATE TABLE `" + shop + "`.`house` (id INT)",
        "CREATE VIEW `" + shop + "`.`v_orders` AS SELECT id FROM `" + shop + "`.`orders`",
        "CREATE TRIGGER `" + shop + "`.`orders_bi` BEFORE INSERT ON `" + shop +
            "`.`orders` FOR EACH ROW SET NEW.note = IFNULL(NEW.note, 'none')",
        "CREATE PROCEDURE `" + shop +
            "`.`add_order`(IN n INT)\nBEGIN\n  -- use the new id\n  INSERT INTO orders (id) "
            "VALUES (n);\nEND",
        "CREATE FUNCTION `" + shop +
            "`.`order_count`() RETURNS INT READS SQL DATA RETURN "
            "(SELECT COUNT(*) FROM orders)",
        "CREATE EVENT `" + shop +
            "`.`purge_orders` ON SCHEDULE EVERY 1 DAY DO DELETE FROM "
            "orders WHERE note IS NULL",
        "CREATE TABLE `" + audit + "`.`log` (id INT, what TEXT)",
        "INSERT INTO `" + audit + "`.`log` VALUES (0, 'CREATE DATABASE other')",
        // Enough rows for the dump to span several views of the chunked analysis.
        "INSERT INTO `" + audit + "`.`log` SELECT seq, REPEAT('use x;\n-- y\n', 8) FROM `" + audit +
            "`.`seq_1_to_4000`",
    };
    for (const std::string& sql : setup)
        ASSERT_EQ(session.Execute(sql), kSessionOk) << sql;

    testsupport::TempFolder dir;
    const CConnectionBlock c = testserver::Connection();
    const std::string options = dir / "client.cnf";
    testsupport::WriteBytes(options, "[client]\npassword=\"" + c.Password + "\"\n");
    ASSERT_EQ(::chmod(options.c_str(), 0600), 0);
    const std::string dump = dir / "dump.sql";
    ASSERT_EQ(
        RunProgram({"mariadb-dump", "--defaults-extra-file=" + options, "--host=" + c.Host,
                    "--port=" + std::to_string(c.Port), "--user=" + c.Username, "--routines",
                    "--events", "--triggers", "--result-file=" + dump, "--databases", shop, audit}),
        0);

    struct stat st {};
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    ASSERT_GT(st.st_size, 3 * 65536);
    for (int64_t chunk : {int64_t(0), int64_t(65536)}) {
        SCOPED_TRACE(chunk);
        CSqlScriptParser parser;
        ASSERT_EQ(parser.AnalyzeFile(dump, nullptr, chunk), kAnalyzeDone);
        std::vector<CDatabaseItem> items;
        parser.GetDatabaseItems(items);
        ASSERT_EQ(items.size(), 2u);
        const CDatabaseItem* s = FindItem(items, shop);
        const CDatabaseItem* a = FindItem(items, audit);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(s->IsDelete, 0);
        EXPECT_EQ(NamesOf(s->arrTableList), (Names{"house", "orders"}));
        EXPECT_EQ(NamesOf(s->arrViewList), (Names{"v_orders"}));
        EXPECT_EQ(NamesOf(s->arrTriggerList), (Names{"orders_bi"}));
        EXPECT_EQ(NamesOf(s->arrStoredProcedures), (Names{"add_order"}));
        EXPECT_EQ(NamesOf(s->arrFunctions), (Names{"order_count"}));
        EXPECT_EQ(NamesOf(s->arrEvents), (Names{"purge_orders"}));
        EXPECT_EQ(a->IsDelete, 0);
        EXPECT_EQ(NamesOf(a->arrTableList), (Names{"log"}));
        EXPECT_TRUE(a->arrViewList.empty());
    }

    EXPECT_EQ(session.Execute("DROP DATABASE `" + shop + "`"), kSessionOk);
    EXPECT_EQ(session.Execute("DROP DATABASE `" + audit + "`"), kSessionOk);
}
