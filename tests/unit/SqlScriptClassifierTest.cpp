/*
 * Runs CSqlScriptParser in two ways: statement by statement through ClassifyStatement or
 * AnalyzeStatement, and over whole script files through AnalyzeFile. Both ways feed one tree of
 * databases and objects inside the parser, which Tree copies out and Render flattens to a single
 * line, so a test can compare the whole tree as a string. The current database, an open
 * transaction and the tree carry over from statement to statement, which is why the table-driven
 * cases take a fresh parser each and why the order of statements within a case matters.
 * CountingSink receives the progress reports of AnalyzeFile and can cancel it by its answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/SqlScriptParser.h"
#include "support/TempFolder.h"

namespace {

// Two tests read this dump and depend on its contents: one spells out the tree expected of it and
// wants more than 50 statements, the other cancels after the fifth statement. An object added to
// the fixture must be added to that expected tree too.
const std::string kDumpFragment = std::string(BRISKLYN_FIXTURES) + "/backupset/dump-fragment.sql";

// The exported tree in one line: "db{t:name v:name ...}" per database, "!" after a dropped
// database or object; kinds t table, v view, g trigger, p procedure, f function, e event.
std::string Render(const std::vector<CDatabaseItem>& items) {
    // Databases and objects are written in the order the parser hands them over, without sorting,
    // so the expected strings also pin down that order.
    std::string out;
    for (const CDatabaseItem& db : items) {
        if (!out.empty())
            out += " ";
        out += db.Name + (db.IsDelete != 0 ? "!" : "") + "{";
        // The object kinds index this string directly. It holds only while kObjectTable is 0 and
        // the kinds run without a gap up to kObjectEvent at 5, in the order of these letters; a
        // new or moved kind needs its letter here.
        const char* letters = "tvgpfe";
        // Declared outside the loop over kinds, so the blank also separates the last object of one
        // list from the first of the next: a table t and a view v give "{t:t v:v}", not
        // "{t:tv:v}".
        bool first = true;
        for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
            for (const CDatabaseObjectItem& o : *db.ListOfKind(kind)) {
                // These two checks run in whichever test renders a tree: an item must carry the
                // kind of the list it sits in, and a freshly analyzed object must be selected in
                // full. They do not abort, so the string is still completed for the caller's
                // comparison.
                EXPECT_EQ(o.Type, kind) << o.Name;
                EXPECT_EQ(o.SelectState, kSelectAll) << o.Name;
                out += (first ? "" : " ") + std::string(1, letters[kind]) + ":" + o.Name +
                       (o.IsDelete != 0 ? "!" : "");
                first = false;
            }
        }
        out += "}";
    }
    return out;
}

// The parser is const here, so a tree can be taken between statements without disturbing what
// follows. What an open transaction has changed is not in the result until its COMMIT.
std::string Tree(const CSqlScriptParser& parser) {
    std::vector<CDatabaseItem> items;
    parser.GetDatabaseItems(items);
    return Render(items);
}

// Classifies each statement in turn; the results, for cases that only need the tree.
std::vector<int> ClassifyAll(CSqlScriptParser& parser, const std::vector<std::string>& statements) {
    // A statement that fails does not end the loop, so result i belongs to statement i and a test
    // can expect a failure at an exact place, as in {0, 0, 0, 1}.
    std::vector<int> results;
    for (const std::string& s : statements)
        results.push_back(parser.AnalyzeStatement(s));
    return results;
}

// The answer steers the analysis: 1 lets it go on, 0 cancels it. With the default fields the
// answer is 1 throughout, so a plain sink only counts.
class CountingSink : public CAnalyzeCallBackBase {
  public:
    int OnAnalyzeProgress(int kind, uint64_t amount) override {
        // The kind is used as an index without a check, so calls must have room for the highest
        // progress kind. Counting comes before the stop checks, which means the call answered with
        // 0 is counted as well.
        ++calls[kind];
        // This report marks the start of the final pass and carries the number of statements still
        // to be classified. Consumed reports that arrive before it belong to earlier work and must
        // not be counted in ones.
        if (kind == kProgressStatementsLeft) {
            statementsLeft = amount;
            finalPass = true;
        }
        // In the final pass a consumed amount of 1 stands for one classified statement, so at the
        // end of an uncancelled run ones must equal statementsLeft.
        if (finalPass && kind == kProgressConsumed && amount == 1)
            ++ones;
        if (kind == stopAtKind)
            return 0;
        // The comparison is >= and not ==, so once the limit is reached later calls are refused
        // too. With stopAtOne = 5 the report of the fifth statement is the first to get 0; a limit
        // of 0 switches this stop off.
        return (stopAtOne != 0 && ones >= stopAtOne) ? 0 : 1;
    }
    int calls[5] = {};
    uint64_t statementsLeft = 0;
    bool finalPass = false;
    int ones = 0;         // statements classified in the final pass
    int stopAtKind = -1;  // answer 0 to the first call of this kind
    int stopAtOne = 0;    // answer 0 after this many statements of the final pass
};

}  // namespace

// Statement -> kind, object, database and result, on a fresh parser (with `shop` current
// when the case says so).
TEST(SqlScriptClassifier, ClassifiesStatementByKindObjectAndDatabase) {
    // The members kind, object and database are what ClassifyStatement must write to its three
    // outputs, result is what it must return.
    struct Case {
        bool useShop;
        std::string statement;
        int32_t kind;
        std::string object;
        std::string database;
        int result;
    };
    // Two outcomes share kStatementOther and empty names, and only the result tells them apart.
    // With 0 the statement was understood and concerns no object, as with SELECT or COMMIT. With 1
    // it could not be placed, as with "INSERT INTO house" when no database is current. A statement
    // that names its own database, such as one on `audit`.`log`, needs no current one.
    const std::vector<Case> cases = {
        // Databases.
        {false, "USE `shop`", kStatementDatabase, "shop", "shop", 0},
        {false, "use shop", kStatementDatabase, "shop", "shop", 0},
        {false,
         "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop` /*!40100 DEFAULT CHARACTER SET "
         "utf8mb4 */",
         kStatementDatabase, "shop", "shop", 0},
        {false, "DROP DATABASE IF EXISTS `old_shop`", kStatementDatabase, "old_shop", "old_shop",
         0},
        // The kind word opens the statement: words inside it never decide.
        {true, "INSERT INTO house VALUES (1)", kObjectTable, "house", "shop", 0},
        {true, "SELECT cause FROM house", kStatementOther, "", "", 0},
        {true, "UNLOCK TABLES", kStatementOther, "", "", 0},
        {true, "SET NAMES utf8mb4", kStatementOther, "", "", 0},
        {true, "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */",
         kStatementOther, "", "", 0},
        {true, "DROP TABLESPACE `ts1`", kStatementOther, "", "", 0},
        // Tables.
        {true, "CREATE TABLE IF NOT EXISTS `orders` (`id` int NOT NULL, PRIMARY KEY (`id`))",
         kObjectTable, "orders", "shop", 0},
        {true, "CREATE TEMPORARY TABLE `scratch` (a int)", kObjectTable, "scratch", "shop", 0},
        {true, "LOCK TABLES `orders` WRITE", kObjectTable, "orders", "shop", 0},
        {true, "/*!40000 ALTER TABLE `orders` DISABLE KEYS */", kObjectTable, "orders", "shop", 0},
        {true, "INSERT DELAYED IGNORE INTO `orders` VALUES (1)", kObjectTable, "orders", "shop", 0},
        {true, "REPLACE INTO `orders` (`id`) VALUES (1)", kObjectTable, "orders", "shop", 0},
        {true, "UPDATE `orders` SET note = 'create view v; use other' WHERE id = 1", kObjectTable,
         "orders", "shop", 0},
        {true, "UPDATE LOW_PRIORITY `orders` SET a = 1", kObjectTable, "orders", "shop", 0},
        {true, "DELETE QUICK FROM `orders` WHERE id = 1", kObjectTable, "orders", "shop", 0},
        {true, "DROP TABLE IF EXISTS `orders`", kObjectTable, "orders", "shop", 0},
        {true, "DROP TABLE`orders`", kObjectTable, "orders", "shop", 0},
        {true, "INSERT\tINTO\t`orders`\tVALUES (1)", kObjectTable, "orders", "shop", 0},
        {true, "/* one more row */ INSERT INTO `orders` VALUES (1)", kObjectTable, "orders", "shop",
         0},
        {true, "CREATE TABLE /* later renamed */ `staging` (a int)", kObjectTable, "staging",
         "shop", 0},
        {true, "-- a note\nINSERT INTO `orders` VALUES (1)", kObjectTable, "orders", "shop", 0},
        // Names are data: read whole, as the server reads them.
        {true, "INSERT INTO `caf\xC3\xA9-$x` VALUES (1)", kObjectTable, "caf\xC3\xA9-$x", "shop",
         0},
        {false, "INSERT INTO `audit`.`log` VALUES (1)", kObjectTable, "log", "audit", 0},
        {false, "INSERT INTO `d.b s`.`t (1``/*x` VALUES (1)", kObjectTable, "t (1`/*x", "d.b s", 0},
        {false, "USE `dot.ted`", kStatementDatabase, "dot.ted", "dot.ted", 0},
        {true, "UPDATE `set where` SET a = 1", kObjectTable, "set where", "shop", 0},
        {false, "USE `l\nf`", kStatementDatabase, "l\nf", "l\nf", 0},
        {true, "INSERT INTO `t\r\nu`\nVALUES (1)", kObjectTable, "t\r\nu", "shop", 0},
        {true, "DROP TABLE t1,t2", kObjectTable, "t1", "shop", 0},
        {true, "TRUNCATE `audit`.`log`", kObjectTable, "log", "audit", 0},
        {true, "truncate table orders", kObjectTable, "orders", "shop", 0},
        // Rows of the binary-log conversion, with either quote around the text.
        {false, "SET @sql = CONCAT(\"INSERT INTO `shop`.`orders` VALUE(1,2);\")", kObjectTable,
         "orders", "shop", 0},
        {false,
         "SET @sql = CONCAT('UPDATE `shop`.`orders` SET `', @C2, '` = 5 WHERE `', @C1, '` = 1 "
         "LIMIT 1;')",
         kObjectTable, "orders", "shop", 0},
        {false,
         "SET @sql = CONCAT(\"DELETE FROM `shop`.`orders` WHERE `\", @C1, \"` = 1 LIMIT 1;\")",
         kObjectTable, "orders", "shop", 0},
        {false, "SET @sql = CONCAT(\"INSERT INTO `s\"\"(p`.`o w` VALUE(1);\")", kObjectTable, "o w",
         "s\"(p", 0},
        {false,
         "SET @sql = CONCAT(\"DELETE FROM \", CONVERT(0x606462602E60745C7960 USING utf8mb4), "
         "\" WHERE `\", @C1, \"` = 1 LIMIT 1;\")",
         kObjectTable, "t\\y", "db", 0},
        // Other objects.
        {true,
         "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW "
         "`v_orders` AS select `orders`.`id` AS `id` from `orders`",
         kObjectView, "v_orders", "shop", 0},
        {true,
         "/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50013 DEFINER=`root`@`localhost` SQL "
         "SECURITY DEFINER */ /*!50001 VIEW `v_orders` AS select 1 AS `id` */",
         kObjectView, "v_orders", "shop", 0},
        {true, "CREATE OR REPLACE VIEW `v2` AS SELECT 1", kObjectView, "v2", "shop", 0},
        {true,
         "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER "
         "`orders_bi` BEFORE INSERT ON `orders` FOR EACH ROW SET NEW.id = NEW.id + 1 */",
         kObjectTrigger, "orders_bi", "shop", 0},
        {true,
         "CREATE DEFINER = `root`@`localhost` TRIGGER `orders_au` AFTER UPDATE ON `orders` FOR "
         "EACH ROW BEGIN END",
         kObjectTrigger, "orders_au", "shop", 0},
        {true,
         "CREATE DEFINER=`root`@`%` PROCEDURE `add_order`(IN x INT) BEGIN INSERT INTO orders "
         "VALUES (x); END",
         kObjectProcedure, "add_order", "shop", 0},
        {true, "CREATE DEFINER=`root`@`localhost` FUNCTION `total`(x int) RETURNS int RETURN x",
         kObjectFunction, "total", "shop", 0},
        {true,
         "/*M!100100 CREATE DEFINER=`root`@`localhost` EVENT `purge` ON SCHEDULE EVERY 1 DAY "
         "DO DELETE FROM orders */",
         kObjectEvent, "purge", "shop", 0},
        {true, "DROP VIEW IF EXISTS `v_orders`", kObjectView, "v_orders", "shop", 0},
        {true, "DROP TRIGGER IF EXISTS `orders_bi`", kObjectTrigger, "orders_bi", "shop", 0},
        {true, "DROP PROCEDURE IF EXISTS `add_order`", kObjectProcedure, "add_order", "shop", 0},
        {true, "DROP FUNCTION IF EXISTS `total`", kObjectFunction, "total", "shop", 0},
        {true, "DROP EVENT IF EXISTS `purge`", kObjectEvent, "purge", "shop", 0},
        // Statements that cannot be placed.
        {false, "INSERT INTO house VALUES (1)", kStatementOther, "", "", 1},
        {false, "CREATE VIEW `v` AS SELECT 1", kStatementOther, "", "", 1},
        {true, "CREATE TABLESPACE ts ADD DATAFILE 'ts.ibd'", kStatementOther, "", "", 1},
        {false, "TRUNCATE TABLE orders", kStatementOther, "", "", 1},
        // A statement counts for the database it names, not for the current one.
        {true, "CREATE INDEX io ON `other`.o (v)", kObjectTable, "o", "other", 0},
        {true, "CREATE UNIQUE INDEX IF NOT EXISTS `event` USING BTREE ON other.o (v)", kObjectTable,
         "o", "other", 0},
        {true, "CREATE OR REPLACE INDEX idx ON orders (id)", kObjectTable, "orders", "shop", 0},
        {true, "DROP INDEX IF EXISTS `io` ON `other`.`o`", kObjectTable, "o", "other", 0},
        {true, "ALTER TABLE `other`.`o` ADD COLUMN w INT", kObjectTable, "o", "other", 0},
        {true, "ALTER ONLINE IGNORE TABLE other.o ENGINE=InnoDB", kObjectTable, "o", "other", 0},
        {true, "ALTER TABLE orders RENAME COLUMN a TO b", kObjectTable, "orders", "shop", 0},
        {true, "ALTER ALGORITHM=MERGE DEFINER=`root`@`%` VIEW other.v AS SELECT 1", kObjectView,
         "v", "other", 0},
        {true, "ALTER EVENT `other`.`purge` DISABLE", kObjectEvent, "purge", "other", 0},
        {true, "ALTER PROCEDURE other.p COMMENT 'x'", kObjectProcedure, "p", "other", 0},
        {true, "ALTER USER 'table'@'%' IDENTIFIED BY 'view'", kStatementOther, "", "", 0},
        // Accounts and servers are no objects of a database, with or without a current one.
        {false, "CREATE USER 'u'@'%'", kStatementOther, "", "", 0},
        {true, "CREATE OR REPLACE USER 'table'@'%' IDENTIFIED BY 'view'", kStatementOther, "", "",
         0},
        {false, "create role `event`", kStatementOther, "", "", 0},
        {true,
         "CREATE SERVER s FOREIGN DATA WRAPPER mysql OPTIONS (HOST 'h', DATABASE 'd', USER 'u')",
         kStatementOther, "", "", 0},
        {true, "CREATE SEQUENCE other.s1", kObjectTable, "s1", "other", 0},
        {true, "DROP /*!40005 TEMPORARY */ TABLE IF EXISTS `other`.`tmp` /* generated by server */",
         kObjectTable, "tmp", "other", 0},
        {true, "DROP SEQUENCE IF EXISTS other.s1", kObjectTable, "s1", "other", 0},
        {true, "OPTIMIZE TABLE `other`.`o`", kObjectTable, "o", "other", 0},
        {true, "LOAD DATA INFILE '/tmp/a(1) into table x.csv' INTO TABLE `other`.`o` (v)",
         kObjectTable, "o", "other", 0},
        {true, "SET STATEMENT max_statement_time=60 FOR DELETE FROM other.o", kObjectTable, "o",
         "other", 0},
        {true, "CREATE SCHEMA `other`", kStatementDatabase, "other", "other", 0},
        {true, "DROP SCHEMA IF EXISTS other", kStatementDatabase, "other", "other", 0},
        {true, "ALTER DATABASE `other` CHARACTER SET utf8", kStatementDatabase, "other", "other",
         0},
        {true, "ALTER SCHEMA DEFAULT CHARACTER SET utf8", kStatementDatabase, "shop", "shop", 0},
        {true, "CREATE TRIGGER other.tr BEFORE INSERT ON other.o FOR EACH ROW SET @a = 1",
         kObjectTrigger, "tr", "other", 0},
        // Strings are data too.
        {true, "ALTER TABLE orders COMMENT = '(RENAME TO x)'", kObjectTable, "orders", "shop", 0},
        // Transaction control is not an object statement.
        {true, "BEGIN", kStatementOther, "", "", 0},
        {true, "START TRANSACTION", kStatementOther, "", "", 0},
        {true, "COMMIT", kStatementOther, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CSqlScriptParser parser;
        if (c.useShop) {
            // Fatal on purpose: without shop as the current database, unqualified names in the
            // case would fail for a reason that has nothing to do with the statement under test.
            ASSERT_EQ(parser.AnalyzeStatement("USE `shop`"), 0);
        }
        // The outputs start with leftovers, as they would in a caller that reuses its variables. A
        // statement without an object must therefore clear both names; leaving them untouched
        // would show up as "stale".
        int32_t kind = 99;
        std::string object = "stale";
        std::string database = "stale";
        EXPECT_EQ(parser.ClassifyStatement(kind, object, c.statement, database), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(database, c.database);
        // A statement that cannot be placed must not leave half of its work behind, such as a
        // database entry without the object. Only what the USE above registered may be there,
        // hence "shop{}" or an empty tree.
        if (c.result == kClassifyUnplaced) {
            std::vector<CDatabaseItem> items;
            parser.GetDatabaseItems(items);
            EXPECT_EQ(Render(items), c.useShop ? "shop{}" : "") << "tree unchanged";
        }
    }
}

// The third statement is the real probe: `orders` has no database of its own, so it lands in shop
// only if the qualified `audit`.`log` before it registered audit without making it current.
TEST(SqlScriptClassifier, QualifiedNamesRegisterTheirDatabaseWithoutSwitching) {
    CSqlScriptParser parser;
    EXPECT_EQ(ClassifyAll(parser, {"USE `shop`", "INSERT INTO `audit`.`log` VALUES (1)",
                                   "INSERT INTO `orders` VALUES (1)", "DROP TABLE `ghost`"}),
              (std::vector<int>{0, 0, 0, 0}));
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(parser.CurrentDatabase, nullptr);
    EXPECT_EQ(parser.CurrentDatabase->Name, "shop");
    // An unknown table dropped is registered as dropped; names match ignoring case.
    EXPECT_EQ(ClassifyAll(parser, {"INSERT INTO `ORDERS` VALUES (2)", "use AUDIT"}),
              (std::vector<int>{0, 0}));
    // `ORDERS` found the existing entry, so there is one table and it keeps its first spelling;
    // likewise "use AUDIT" switched to audit instead of adding a second database. The entries
    // stand in the order in which they were first mentioned.
    EXPECT_EQ(Tree(parser), "shop{t:orders t:ghost!} audit{t:log}");
    EXPECT_EQ(parser.CurrentDatabase->Name, "audit");

    // Resetting the tree has to clear CurrentDatabase along with it; otherwise the pointer would
    // refer to a database the tree no longer holds.
    parser.ResetObjectTree();
    EXPECT_EQ(parser.CurrentDatabase, nullptr);
    EXPECT_EQ(Tree(parser), "");
}

// Statements of several tables, or of a table and its new name, name each table in its own
// database (`shop` current): NamedTables as "db.table>newdb.newtable", and the opening with
// which a part of the list can be written again.
TEST(SqlScriptClassifier, ListsOfTablesNameEachTableInItsDatabase) {
    // An empty tables string means that NamedTables stays empty, and head is empty where the
    // statement has no list that could be split, as with ALTER TABLE.
    struct Case {
        std::string statement;
        std::string tables;
        std::string head;
    };
    // The head is rebuilt, not copied: RENAME TABLES becomes "RENAME TABLE ", a version comment
    // around TEMPORARY is dissolved, IF EXISTS is kept, and the blank at its end lets a name
    // follow directly. For ALTER TABLE only a rename of the table itself counts. In the case with
    // four backslashes the parser sees two, the first escaping the second, so the string ends at
    // the next quote and the RENAME behind it is code. Within backquotes a backslash is an
    // ordinary character, so a single one before the closing backquote gives the same result.
    const std::vector<Case> cases = {
        {"RENAME TABLE a TO b", "shop.a>shop.b", "RENAME TABLE "},
        {"RENAME TABLES IF EXISTS `other`.x WAIT 5 TO y, `z` NOWAIT TO other.`w, w`",
         "other.x>shop.y shop.z>other.w, w", "RENAME TABLE IF EXISTS "},
        {"DROP TABLE IF EXISTS a,`other`.`b` RESTRICT", "shop.a other.b", "DROP TABLE IF EXISTS "},
        {"DROP /*!40005 TEMPORARY */ TABLE `t1` , `t2` /* generated by server */",
         "shop.t1 shop.t2", "DROP TEMPORARY TABLE "},
        {"DROP SEQUENCE s1, other.s2", "shop.s1 other.s2", "DROP SEQUENCE "},
        {"ALTER TABLE other.o ADD INDEX iv (v), RENAME TO shop.o2", "other.o>shop.o2", ""},
        {"ALTER TABLE o ALTER COLUMN v SET DEFAULT 1, RENAME AS `n`", "shop.o>shop.n", ""},
        {"ALTER TABLE o RENAME INDEX a TO b", "", ""},
        // Strings are read as the server reads them, their quote doubled or after a backslash.
        {"ALTER TABLE o COMMENT 'it''s, RENAME TO x'", "", ""},
        {"ALTER TABLE o COMMENT 'it\\'s, RENAME TO x'", "", ""},
        {"ALTER TABLE o COMMENT \"a\\\\\", RENAME TO x", "shop.o>shop.x", ""},
        {"ALTER TABLE o COMMENT `a\\`, RENAME TO x", "shop.o>shop.x", ""},
        {"INSERT INTO `other`.o VALUES (1)", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CSqlScriptParser parser;
        ASSERT_EQ(parser.AnalyzeStatement("USE `shop`"), 0);
        ASSERT_EQ(parser.AnalyzeStatement(c.statement), kClassifyDone);
        std::string tables;
        // A table without a new name is written without ">", so a drop list reads "shop.a other.b"
        // while a rename reads "shop.a>shop.b". Names are not quoted here: the blank and comma in
        // "other.w, w" belong to one table.
        for (const CNamedTable& t : parser.NamedTables) {
            tables += (tables.empty() ? "" : " ") + t.Database + "." + t.Table;
            if (!t.NewTable.empty())
                tables += ">" + t.NewDatabase + "." + t.NewTable;
        }
        EXPECT_EQ(tables, c.tables);
        EXPECT_EQ(parser.NamedTablesHead, c.head);
    }
}

// A rename drops the old name and makes the new one, in its own database; a rolled-back one
// leaves no trace.
TEST(SqlScriptClassifier, RenamesMoveTablesInTheTree) {
    CSqlScriptParser parser;
    // The renames build on one another: a becomes b, which then moves to other.c, while other.x
    // arrives as shop.x. The last rename happens inside the transaction and takes shop.x away
    // again, so the ROLLBACK has something real to restore.
    EXPECT_EQ(ClassifyAll(parser, {"USE `shop`", "CREATE TABLE a (x int)",
                                   "RENAME TABLE a TO b, other.x TO shop.x",
                                   "ALTER TABLE b RENAME TO other.c", "BEGIN",
                                   "RENAME TABLE shop.x TO other.gone", "ROLLBACK"}),
              std::vector<int>(7, 0));
    // Old names remain as dropped entries, including other.x, which was first heard of as the
    // source of a rename. After the rollback shop.x is live again and other.gone does not appear,
    // not even as dropped.
    EXPECT_EQ(Tree(parser), "shop{t:a! t:b! t:x} other{t:x! t:c}");
    // A name without its database and none current cannot be placed.
    CSqlScriptParser fresh;
    // Only the new name lacks a database here. The statement is still refused as a whole: other is
    // not registered and x is not marked as dropped, although both could have been placed.
    EXPECT_EQ(fresh.AnalyzeStatement("RENAME TABLE other.x TO y"), kClassifyUnplaced);
    EXPECT_EQ(Tree(fresh), "");
}

// A view first written as a placeholder table ends as a view only; drops before creates leave
// nothing dropped; a dropped database flags all its objects.
TEST(SqlScriptClassifier, TreeFollowsDropsAndCreates) {
    CSqlScriptParser parser;
    // DROP TABLE IF EXISTS on the unknown `t` first enters it as dropped, and the CREATE after it
    // must lift that flag. `v` passes through the table list before it becomes a view, and no
    // trace of it may remain there.
    EXPECT_EQ(ClassifyAll(parser, {"CREATE DATABASE `shop`", "USE `shop`",
                                   "DROP TABLE IF EXISTS `t`", "CREATE TABLE `t` (a int)",
                                   "DROP TABLE IF EXISTS `v`", "CREATE TABLE `v` (a tinyint)",
                                   "DROP VIEW IF EXISTS `v`", "CREATE VIEW `v` AS SELECT a FROM t",
                                   "CREATE TRIGGER `g` BEFORE "
                                   "INSERT ON t FOR EACH ROW SET NEW.a = 1",
                                   "CREATE PROCEDURE `p`() BEGIN END"}),
              std::vector<int>(10, 0));
    EXPECT_EQ(Tree(parser), "shop{t:t v:v g:g p:p}");

    // Dropping a database keeps its objects and flags them, so the tree still tells what was lost.
    EXPECT_EQ(ClassifyAll(parser, {"DROP DATABASE `shop`"}), (std::vector<int>{0}));
    EXPECT_EQ(Tree(parser), "shop!{t:t! v:v! g:g! p:p!}");
    // Creating the database again lifts only its own flag; each object stays dropped until a
    // statement creates it, as happens to t. No USE is needed in between, because shop remains the
    // current database through the drop and the new CREATE DATABASE.
    EXPECT_EQ(ClassifyAll(parser, {"CREATE DATABASE `shop`", "CREATE TABLE `t` (a int)"}),
              (std::vector<int>{0, 0}));
    EXPECT_EQ(Tree(parser), "shop{t:t v:v! g:g! p:p!}");
}

// BEGIN, COMMIT and ROLLBACK: what a rolled-back transaction created or dropped leaves no
// trace; a committed one settles; an open one stays out of the export.
TEST(SqlScriptClassifier, TransactionsCommitAndRollBack) {
    struct Case {
        const char* title;
        std::vector<std::string> statements;
        std::string tree;
        std::string current;  // CurrentDatabase's name afterwards, "-" for none
    };
    // Leaves one live and one dropped table, "shop{t:t t:gone!}". A rollback can thus be tested in
    // both directions: a drop must give back the live state, a create must give back the dropped
    // one.
    const std::vector<std::string> base = {"USE `shop`", "CREATE TABLE `t` (a int)",
                                           "CREATE TABLE `gone` (a int)", "DROP TABLE `gone`"};
    // The current database follows rules of its own. Rolling back a switch to a database that the
    // transaction introduced leaves none current and does not return to shop, whereas a committed
    // DROP DATABASE leaves shop current though it is dropped. In the last case the text "BEGIN;"
    // is not recognized as a start, so `n` is registered at once and the later ROLLBACK finds
    // nothing to undo.
    const std::vector<Case> cases = {
        {"new table in a new database, rolled back",
         {"BEGIN", "CREATE TABLE `newdb`.`n` (a int)", "ROLLBACK"},
         "shop{t:t t:gone!}",
         "shop"},
        {"new table in a new database, committed",
         {"BEGIN", "CREATE TABLE `newdb`.`n` (a int)", "COMMIT"},
         "shop{t:t t:gone!} newdb{t:n}",
         "shop"},
        {"existing table dropped, rolled back",
         {"BEGIN", "DROP TABLE `t`", "ROLLBACK"},
         "shop{t:t t:gone!}",
         "shop"},
        {"existing table dropped, committed",
         {"BEGIN", "DROP TABLE `t`", "COMMIT"},
         "shop{t:t! t:gone!}",
         "shop"},
        {"dropped table created again, rolled back",
         {"BEGIN", "CREATE TABLE `gone` (a int)", "ROLLBACK"},
         "shop{t:t t:gone!}",
         "shop"},
        {"dropped table created again, committed",
         {"BEGIN", "CREATE TABLE `gone` (a int)", "COMMIT"},
         "shop{t:t t:gone}",
         "shop"},
        {"database dropped, rolled back",
         {"BEGIN", "DROP DATABASE `shop`", "ROLLBACK"},
         "shop{t:t t:gone!}",
         "shop"},
        {"database dropped, committed",
         {"BEGIN", "DROP DATABASE `shop`", "COMMIT"},
         "shop!{t:t! t:gone!}",
         "shop"},
        {"switch to a new database, rolled back: no current database",
         {"BEGIN", "USE `newdb`", "CREATE TABLE `n` (a int)", "ROLLBACK"},
         "shop{t:t t:gone!}",
         "-"},
        {"switch to a new database, committed: it stays current",
         {"BEGIN", "USE `newdb`", "CREATE TABLE `n` (a int)", "COMMIT",
          "INSERT INTO `m` VALUES (1)"},
         "shop{t:t t:gone!} newdb{t:n t:m}",
         "newdb"},
        {"new table in a known database, committed",
         {"BEGIN", "CREATE TABLE `n` (a int)", "INSERT INTO `n` VALUES (1)", "COMMIT"},
         "shop{t:t t:gone! t:n}",
         "shop"},
        {"transaction left open: its part stays out",
         {"BEGIN", "CREATE TABLE `n` (a int)", "DROP TABLE `t`", "CREATE TABLE `x`.`y` (a int)"},
         "shop{t:t t:gone!}",
         "shop"},
        {"BEGIN with its delimiter in the text opens nothing",
         {"BEGIN;", "CREATE TABLE `n` (a int)", "ROLLBACK"},
         "shop{t:t t:gone! t:n}",
         "shop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CSqlScriptParser parser;
        // The trees below are stated as the base plus the changes of the case, so a failing base
        // makes the rest of the test meaningless.
        ASSERT_EQ(ClassifyAll(parser, base), std::vector<int>(base.size(), 0));
        // BEGIN, COMMIT and ROLLBACK return 0 like the others, even a ROLLBACK with no transaction
        // open.
        EXPECT_EQ(ClassifyAll(parser, c.statements), std::vector<int>(c.statements.size(), 0));
        EXPECT_EQ(Tree(parser), c.tree);
        EXPECT_EQ(parser.CurrentDatabase != nullptr ? parser.CurrentDatabase->Name : "-",
                  c.current);
    }

    // After a rollback without current database, a table without database cannot be placed.
    CSqlScriptParser parser;
    // USE creates newdb inside the transaction and makes it current, the ROLLBACK removes both
    // effects, and the INSERT then has no database to go to, hence the 1 in last place.
    EXPECT_EQ(
        ClassifyAll(parser, {"BEGIN", "USE `newdb`", "ROLLBACK", "INSERT INTO `t` VALUES (1)"}),
        (std::vector<int>{0, 0, 0, 1}));
    // The refused INSERT comes after the ROLLBACK, so this also shows that the transaction was
    // closed and not left open by the lost database.
    EXPECT_EQ(parser.TransactionState, kTransactionNone);
    EXPECT_EQ(Tree(parser), "");
}

// A backup body in the dumper's line forms: one database with every kind of object, read whole
// and in views, into the same tree.
TEST(SqlScriptClassifier, AnalyzeFileBuildsTheTreeOfADump) {
    // One object of each of the six kinds, so a kind that the file path fails to recognize shows
    // up as a missing letter.
    const std::string expected =
        "shop{t:orders v:v_orders g:orders_bi p:add_order f:order_count e:purge_orders}";
    CSqlScriptParser whole;
    CountingSink sink;
    // A chunk size of 0 reads the file in one piece. In that mode the file size is not reported,
    // which the sink's counts below confirm.
    EXPECT_EQ(whole.AnalyzeFile(kDumpFragment, &sink, 0), kAnalyzeDone);
    EXPECT_EQ(Tree(whole), expected);
    EXPECT_TRUE(whole.Statements.empty());  // the parser is reset, the tree kept
    // The same parser reads another file further down. A delimiter left over from this script
    // would make it split that file in the wrong places.
    EXPECT_EQ(whole.Delimiter, ";");
    EXPECT_EQ(sink.calls[kProgressFileSize], 0);
    EXPECT_EQ(sink.calls[kProgressStatementsLeft], 1);
    // A lower bound, so that small changes to the dump do not break the test; the exact number is
    // tied down by the comparison with ones.
    EXPECT_GT(sink.statementsLeft, 50u);
    EXPECT_EQ(uint64_t(sink.ones), sink.statementsLeft);

    // The same dump padded with rows to several views, read in views of one granule.
    testsupport::TempFolder dir;
    std::string big = testsupport::ReadBytes(kDumpFragment);
    // The rows that follow name no database, so this line decides where they go, whatever the dump
    // left current.
    big += "USE `shop`;\r\n";
    // The rows take 335,100 bytes: 84 for each, less one for the 900 with a three-digit number.
    // That is more than five views of 65,536 bytes. The text in each row contains "; use x", which
    // would split the row and switch the database if a string were not read as a whole.
    for (int i = 0; i < 4000; ++i) {
        big += "INSERT INTO `orders` VALUES (" + std::to_string(100 + i) +
               ",'a row long enough to fill a few views; use x');\r\n";
    }
    // The final statement has a line break inside its string and no delimiter after it. The
    // archive database gets into the tree only if the rest of the text is still classified at the
    // end of the file.
    big += "INSERT INTO `archive`.`orders_2023` VALUES (1,\r\n'last line without line end')";
    testsupport::WriteBytes(dir / "big.sql", big);
    // Fatal guard: with a file that fits into one or two views the runs below would pass without
    // testing the joins between views.
    ASSERT_GT(big.size(), 3u * 65536u);
    const std::string bigTree = expected.substr(0, expected.size()) + " archive{t:orders_2023}";
    // The tree must come out the same at each size, so a statement cut by the end of a view may be
    // neither lost nor classified in pieces. 200000 is deliberately no multiple of 65536, since
    // callers may pass a size that does not fall on a granule.
    for (int64_t chunk : {int64_t(0), int64_t(65536), int64_t(200000)}) {
        SCOPED_TRACE(chunk);
        CSqlScriptParser parser;
        CountingSink progress;
        EXPECT_EQ(parser.AnalyzeFile(dir / "big.sql", &progress, chunk), kAnalyzeDone);
        EXPECT_EQ(Tree(parser), bigTree);
        EXPECT_EQ(progress.calls[kProgressFileSize], chunk > 0 ? 1 : 0);
        // In views, what earlier views completed is classified and freed as the next is read.
        if (chunk > 0) {
            // The rows alone make 4000 statements. Had the parser held everything back for the
            // final pass, the number would be above that, so a smaller one shows that earlier
            // views were already worked off.
            EXPECT_LT(progress.statementsLeft, 4000u);
        }
    }

    // Several files into one tree.
    testsupport::WriteBytes(dir / "more.sql", "USE `shop`;\nDROP VIEW `v_orders`;\n");
    // The tree of the first file is still in the parser, so the drop flags the known v_orders and
    // leaves its other objects alone. No sink is passed, which AnalyzeFile must accept.
    EXPECT_EQ(whole.AnalyzeFile(dir / "more.sql", nullptr, 0), kAnalyzeDone);
    EXPECT_EQ(Tree(whole),
              "shop{t:orders v:v_orders! g:orders_bi p:add_order f:order_count e:purge_orders}");
}

// A script of the mariadb client: its use, source and \d commands count as the client reads
// them (a sourced file by a name relative to the script's folder).
TEST(SqlScriptClassifier, AnalyzeFileReadsTheClientsCommands) {
    testsupport::TempFolder dir;
    // The sourced script names no database. Its table and view reach shop only if the `use` of the
    // outer script stays in force while this file is read.
    testsupport::WriteBytes(
        dir / "tables.sql",
        "CREATE TABLE orders (id INT);\r\nCREATE VIEW v AS SELECT * FROM orders;\r\n");
    // The lines with use and source carry no delimiter and end with their line. After \d the
    // delimiter is //, so the semicolons inside the trigger body do not end the statement; with
    // the old one the trigger would be cut at "NEW.id + 1".
    testsupport::WriteBytes(dir / "script.sql",
                            "CREATE DATABASE shop;\nuse shop\nsource tables.sql\n\\d //\n"
                            "CREATE TRIGGER t_bi BEFORE INSERT ON orders FOR EACH ROW BEGIN\n"
                            "  SET NEW.id = NEW.id + 1; END//\n");
    CSqlScriptParser parser;
    EXPECT_EQ(parser.AnalyzeFile(dir / "script.sql", nullptr, 0), kAnalyzeDone);
    EXPECT_EQ(Tree(parser), "shop{t:orders v:v g:t_bi}");
}

TEST(SqlScriptClassifier, AnalyzeFileStopsFailsAndCancels) {
    testsupport::TempFolder dir;
    testsupport::WriteBytes(dir / "empty.sql", "");
    testsupport::WriteBytes(dir / "comments.sql", "-- only a comment\r\n\r\n# another\r\n");
    // CREATE DATABASE does not make its database current, so the INSERT in second place cannot be
    // placed and ends the analysis. The table `later` would be in the tree if reading went on.
    testsupport::WriteBytes(dir / "early.sql",
                            "CREATE DATABASE a;\nINSERT INTO t VALUES (1);\nUSE a;\n"
                            "CREATE TABLE later (x int);\n");
    // The same early failure, followed by valid statements up to at least 196,608 bytes, or three
    // views. A parser that noticed the failure but still read the next view would add the table t
    // to the tree.
    std::string early = "CREATE DATABASE a;\nINSERT INTO t VALUES (1);\n";
    while (early.size() < 3 * 65536)
        early += "USE a;\nCREATE TABLE t (x int);\n";
    testsupport::WriteBytes(dir / "early-big.sql", early);

    struct Case {
        std::string file;
        int64_t chunk;
        int result;
        std::string tree;
    };
    // A missing and an empty file both count as a file failure, while one with only comments was
    // read but yields no statement and counts as stopped. What was classified before a stop
    // remains in the tree, hence "a{}" and not an empty one.
    const std::vector<Case> cases = {
        {"missing.sql", 0, kAnalyzeFileFailed, ""},       {"empty.sql", 0, kAnalyzeFileFailed, ""},
        {"comments.sql", 0, kAnalyzeStopped, ""},         {"early.sql", 0, kAnalyzeStopped, "a{}"},
        {"early-big.sql", 65536, kAnalyzeStopped, "a{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CSqlScriptParser parser;
        EXPECT_EQ(parser.AnalyzeFile(dir / c.file, nullptr, c.chunk), c.result);
        EXPECT_EQ(Tree(parser), c.tree);
    }

    // A sink that cancels at the file size, during the split, or in the final pass: 2 and a
    // reset parser.
    for (int kind : {kProgressFileSize, kProgressStatementDone, kProgressStatementsLeft, 99}) {
        SCOPED_TRACE(kind);
        CSqlScriptParser parser;
        CountingSink sink;
        sink.stopAtKind = kind;
        if (kind == 99)
            sink.stopAtOne = 5;
        // The file size is reported only when reading in views, so that case passes a chunk size
        // above 0; with 0 the report would not come and nothing would be cancelled. The other
        // cases read the file whole.
        EXPECT_EQ(parser.AnalyzeFile(kDumpFragment, &sink, kind == kProgressFileSize ? 1 : 0),
                  kAnalyzeCancelled);
        if (kind == 99) {
            // The count must stay at exactly five: a sixth report would mean that the parser kept
            // classifying after it was told to stop.
            EXPECT_EQ(sink.ones, 5);
        }
        // A cancelled run must leave the parser as ready for the next file as a completed one,
        // with no statements waiting and the default delimiter back in place.
        EXPECT_TRUE(parser.Statements.empty());
        EXPECT_EQ(parser.Delimiter, ";");
    }
}
