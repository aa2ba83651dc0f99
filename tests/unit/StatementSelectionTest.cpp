// A selective run over a fragment: most of its statements are the converter's own forms, which
// the classifier reads by their form rather than by their words. Each must get the verdict, and
// leave the object tree, that the same statement read by its words gets.
#include "tasks/drivers/StatementSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binlog/BinlogStatement.h"
#include "engine/sql/SqlScriptParser.h"
#include "support/BinlogEvents.h"

namespace {

// `shop` with `orders` kept and `customers` left out (tables it does not list go too), `other`
// not selected.
CBackupObjectsBlock ShopOrdersOnly() {
    CDatabaseItem shop;
    shop.Name = "shop";
    shop.SelectState = kSelectPartly;
    for (const auto& [name, state] :
         {std::pair{"orders", kSelectAll}, std::pair{"customers", kSelectNone}}) {
        CDatabaseObjectItem table;
        table.Type = kObjectTable;
        table.Name = name;
        table.SelectState = state;
        shop.arrTableList.push_back(table);
    }
    CDatabaseItem other;
    other.Name = "other";
    other.SelectState = kSelectNone;
    CBackupObjectsBlock objects;
    objects.arrDatabase = {shop, other};
    return objects;
}

// The committed tree, databases and objects with their dropped state, in one line.
std::string Tree(const CSqlScriptParser& parser) {
    std::vector<CDatabaseItem> items;
    parser.GetDatabaseItems(items);
    std::string out;
    for (const CDatabaseItem& db : items) {
        out += db.Name + (db.IsDelete != 0 ? "!" : "") + "{";
        for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
            for (const CDatabaseObjectItem& o : *db.ListOfKind(kind))
                out += std::to_string(kind) + ":" + o.Name + (o.IsDelete != 0 ? "! " : " ");
        }
        out += "} ";
    }
    return out;
}

}  // namespace

TEST(StatementSelection, TheConvertersFormsAreSelectedAsTheirWordsAre) {
    const std::string binlogCustomers =
        MakeBinlogStatement({binlogtest::MakeTableMap(7, "shop", "customers", {3}, "", true),
                             binlogtest::MakeRows(30, 7, 1, std::string(5, '\x01'), true)});
    const std::string binlogOrders =
        MakeBinlogStatement({binlogtest::MakeTableMap(8, "Shop", "Orders", {3}, "", true),
                             binlogtest::MakeRows(30, 8, 1, std::string(5, '\x01'), true)});
    // Rows of the orders of `other`, which the tree meets first as a table of the fragment.
    const std::string insertOther =
        "SET @sql = CONCAT(\"INSERT INTO `other`.`orders` \", @PLAIN_2, \"VALUE(1,'a'),(2,'b');\")";
    const std::string prepare = "PREPARE WEXLARRUN FROM @sql";
    const std::string execute = "EXECUTE WEXLARRUN";
    const std::string guard = "SET @sql = CONCAT(\"SHOW VARIABLES;\")";
    const std::string apostropheGuard = "SET @sql = CONCAT('SHOW VARIABLES;')";
    const bool kept = true, dropped = false;
    struct Case {
        std::string statement;
        // The same statement in a form the converter does not write: read by its words.
        std::string byWords;
        bool kept;
    };
    // In order, as a fragment holds them; the twins go through a parser of their own.
    const std::vector<Case> cases = {
        {"START TRANSACTION", "START TRANSACTION", kept},
        {"USE `shop`", "USE `shop`", kept},
        {"SET @PLAIN = (SELECT IF(COUNT(*) = 2, '', NULL) FROM `information_schema`.`columns` "
         "WHERE `table_schema` = 'shop' AND `table_name` = 'orders')",
         "SET @PLAIN = (SELECT IF(COUNT(*) = 2, '', NULL) FROM `information_schema`.`columns` "
         "WHERE `table_schema` = 'shop' AND `table_name` = 'orders')",
         kept},
        {guard, "/* */ " + guard, kept},
        {"SET @sql = CONCAT(\"INSERT INTO `shop`.`orders` \", @PLAIN, \"VALUE(1,'a'),(2,'b');\")",
         "INSERT INTO `shop`.`orders` VALUES (1,'a'),(2,'b')", kept},
        {prepare, "/* */ " + prepare, kept},
        {execute, "/* */ " + execute, kept},
        {guard, "/* */ " + guard, kept},
        // A row change of a table left out: its PREPARE and EXECUTE still run, on the guard.
        {"SET @sql = CONCAT(\"UPDATE (SELECT 1 AS `b1`, 5 AS `a2`\", @ROWS_SECOND, \"2, 6\", "
         "@ROWS_END, \") AS WEXLARROWS STRAIGHT_JOIN `shop`.`customers` AS WEXLARTABLE ON "
         "WEXLARTABLE.`\", @C1, \"` <=> WEXLARROWS.`b1` SET WEXLARTABLE.`\", @C2, \"` = \", "
         "IF(@G2,'DEFAULT',\"WEXLARROWS.`a2`\"), \";\")",
         "UPDATE `shop`.`customers` SET a = 5 WHERE b = 1", dropped},
        {prepare, "/* */ " + prepare, kept},
        {execute, "/* */ " + execute, kept},
        {"SELECT CONCAT('The replayed UPDATE of the table `shop`.`customers` did not find its 2 "
         "rows as the source had them.') FROM (SELECT 1 UNION ALL SELECT 2) AS WEXLARCHECK WHERE "
         "ROW_COUNT() <> 2 INTO @WEXLARMISSED",
         "UPDATE `shop`.`customers` SET a = 5", dropped},
        {apostropheGuard, "/* */ " + apostropheGuard, kept},
        {"SET @sql = CONCAT('DELETE WEXLARTABLE FROM (SELECT 1 AS `b1`', @ROWS_END, ') AS "
         "WEXLARROWS STRAIGHT_JOIN `shop`.`orders` AS WEXLARTABLE ON WEXLARTABLE.`', @C1, '` <=> "
         "WEXLARROWS.`b1`', IF(@BYTEWISE = '', ';', NULL))",
         "DELETE FROM `shop`.`orders` WHERE b = 1", kept},
        {binlogCustomers, "INSERT INTO `shop`.`customers` VALUES (1)", dropped},
        // Names in another letter case than the tree's first.
        {binlogOrders, "INSERT INTO `Shop`.`Orders` VALUES (1)", kept},
        {"COMMIT", "COMMIT", kept},
        // Rows of a database the selection leaves out, rolled back: nothing of them stays in
        // the tree.
        {"START TRANSACTION", "START TRANSACTION", kept},
        {insertOther, "INSERT INTO `other`.`orders` VALUES (1,'a'),(2,'b')", dropped},
        {"ROLLBACK", "ROLLBACK", kept},
        // The steps around a row statement run in the current database: left out with it.
        {"USE `other`", "USE `other`", dropped},
        {insertOther, "INSERT INTO `other`.`orders` VALUES (1,'a'),(2,'b')", dropped},
        {prepare, "/* */ " + prepare, dropped},
        {execute, "/* */ " + execute, dropped},
        {guard, "/* */ " + guard, kept},
        // A list of tables after rows of them: each table by itself.
        {"DROP TABLE `shop`.`orders`, `shop`.`customers`",
         "DROP TABLE `shop`.`orders`, `shop`.`customers`", kept},
    };
    const CBackupObjectsBlock objects = ShopOrdersOnly();
    CSqlScriptParser fragment;
    CSqlScriptParser words;
    CSelectedStatement selected;
    CSelectedStatement twin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.substr(0, 80));
        SelectStatement(fragment, c.statement, objects, NewContents::kKept, StoredNames::kExact,
                        selected);
        SelectStatement(words, c.byWords, objects, NewContents::kKept, StoredNames::kExact, twin);
        EXPECT_EQ(selected.Verdict, c.kept ? kStatementKept : kStatementDropped);
        EXPECT_EQ(twin.Verdict, selected.Verdict) << "read by its words";
        EXPECT_EQ(selected.Errors, twin.Errors);
        EXPECT_EQ(Tree(fragment), Tree(words));
        EXPECT_EQ(fragment.TransactionState, words.TransactionState);
        ASSERT_EQ(fragment.CurrentDatabase == nullptr, words.CurrentDatabase == nullptr);
        if (fragment.CurrentDatabase != nullptr) {
            EXPECT_EQ(fragment.CurrentDatabase->Name, words.CurrentDatabase->Name);
        }
    }
    EXPECT_EQ(selected.Statement, "DROP TABLE `shop`.`orders`");
    EXPECT_EQ(Tree(fragment), "shop{0:orders! 0:customers! } other{0:orders } ");
}

// A schema change of a selected table, sent from another database with a comment before it or
// with blanks around the dot, counts for the table it names; one of a table left out does not.
TEST(StatementSelection, SchemaChangesCountForTheTableTheyNameHoweverWritten) {
    const CBackupObjectsBlock objects = ShopOrdersOnly();
    struct Case {
        const char* statement;
        bool kept;
    };
    const Case cases[] = {
        {"# 0045 add a key\nALTER TABLE shop.orders ADD UNIQUE (c)", true},
        {"-- 0046\nALTER TABLE `shop` . `orders` ADD COLUMN d INT", true},
        {"ALTER TABLE`shop`.`orders`ADD COLUMN e INT", true},
        {"/* note */ ALTER TABLE shop . customers ADD COLUMN d INT", false},
        {"# ALTER TABLE shop.orders ADD COLUMN f INT\nALTER TABLE other.t ADD COLUMN f INT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CSqlScriptParser parser;
        ASSERT_EQ(StatementInSelection(parser, "USE `other`", objects, NewContents::kKept),
                  kStatementDropped);
        EXPECT_EQ(StatementInSelection(parser, c.statement, objects, NewContents::kKept),
                  c.kept ? kStatementKept : kStatementDropped);
    }
}

// An UPDATE or DELETE of a join counts for the tables it writes, whatever it reads and whatever
// it names first: kept when each is kept, left out when none is, left out and named when it
// writes both.
TEST(StatementSelection, AStatementOfSeveralTablesCountsForTheTablesItWrites) {
    const struct {
        const char* sql;
        int verdict;
        const char* error;  // the one error record, or none
    } cases[] = {
        {"UPDATE customers c JOIN orders o ON o.cid = c.id SET o.total = c.credit", kStatementKept,
         ""},
        {"UPDATE orders o JOIN customers c ON o.cid = c.id SET c.credit = o.total",
         kStatementDropped, ""},
        {"DELETE o FROM customers AS c JOIN orders AS o ON o.cid = c.id", kStatementKept, ""},
        {"DELETE c FROM orders AS o JOIN customers AS c ON o.cid = c.id", kStatementDropped, ""},
        {"UPDATE other.prices p JOIN shop.orders x ON x.id = p.id SET x.total = p.total",
         kStatementKept, ""},
        {"UPDATE orders o JOIN information_schema.TABLES t ON t.TABLE_NAME = 'orders' "
         "JOIN mysql.time_zone_name z SET o.total = t.AUTO_INCREMENT",
         kStatementKept, ""},
        {"-- job\nSET STATEMENT max_statement_time=10 FOR UPDATE customers c JOIN orders o "
         "ON 1 SET o.total = 0",
         kStatementKept, ""},
        {"DELETE orders, customers FROM orders JOIN customers ON orders.cid = customers.id",
         kStatementDropped,
         "The statement writes the tables `shop`.`orders`, which the selection keeps, and "
         "`shop`.`customers`, which it leaves out: it is left out, and the selection cannot hold "
         "what it changed."},
        {"UPDATE orders o, customers c SET total = 0", kStatementDropped,
         "The statement writes the tables `shop`.`orders`, which the selection keeps, and "
         "`shop`.`customers`, which it leaves out: it is left out, and the selection cannot hold "
         "what it changed."},
        {"UPDATE orders SET total = 0", kStatementKept, ""},
        {"DELETE FROM customers WHERE id IN (SELECT cid FROM orders)", kStatementDropped, ""},
    };
    const CBackupObjectsBlock objects = ShopOrdersOnly();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        CSqlScriptParser parser;
        CSelectedStatement selected;
        SelectStatement(parser, "USE shop", objects, NewContents::kDropped, StoredNames::kExact,
                        selected);
        SelectStatement(parser, c.sql, objects, NewContents::kDropped, StoredNames::kExact,
                        selected);
        EXPECT_EQ(selected.Verdict, c.verdict);
        EXPECT_EQ(selected.Statement, "");
        const std::vector<std::string> errors =
            *c.error != '\0' ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(selected.Errors, errors);
    }
}
