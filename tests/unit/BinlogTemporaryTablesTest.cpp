/*
 * Plays short runs of logged statements into a new CBinlogTemporaryTables and then asks which
 * names a temporary table hides. Each statement is noted with its default database and session
 * thread, because an unqualified name needs the first and a drop closes only its own session's
 * table. State builds up from statement to statement, so their order within a case matters. Names
 * are checked both ways, those hidden and those that must not be.
 */
#include "engine/binlog/BinlogTemporaryTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One statement as the log gives it; `database` completes the names it leaves unqualified, and
// `thread` tells sessions apart.
struct Logged {
    const char* query;
    const char* database;
    uint32_t thread;
};

struct Case {
    const char* title;
    std::vector<Logged> statements;
    std::vector<const char*> shadowed;  // "db.table" after them
    std::vector<const char*> notShadowed;
};

TEST(BinlogTemporaryTables, FollowsWhatTheLoggedStatementsOpenAndClose) {
    // Letter case counts in these names: `shop.Orders` is not hidden by a temporary `orders`.
    const Case cases[] = {
        {"a temporary table of the default database",
         {{"CREATE TEMPORARY TABLE orders (id INT)", "shop", 5}},
         {"shop.orders"},
         {"other.orders", "shop.Orders"}},
        {"qualified, OR REPLACE, behind a comment",
         {{"/* job 7 */ CREATE OR REPLACE TEMPORARY TABLE `x`.`o w` LIKE y", "shop", 5},
          {"-- step\nCREATE TEMPORARY TABLE IF NOT EXISTS t2 SELECT 1 AS a", "shop", 5}},
         {"x.o w", "shop.t2"},
         {"shop.o w", "shop.y"}},
        {"a real table", {{"CREATE TABLE orders (id INT)", "shop", 5}}, {}, {"shop.orders"}},
        {"the drop the server logs at a session's end",
         {{"CREATE TEMPORARY TABLE orders (id INT)", "shop", 5},
          {"CREATE TEMPORARY TABLE kept (id INT)", "shop", 5},
          {"DROP /*!40005 TEMPORARY */ TABLE IF EXISTS `orders`", "shop", 5}},
         {"shop.kept"},
         {"shop.orders"}},
        {"a drop by another session leaves it",
         {{"CREATE TEMPORARY TABLE orders (id INT)", "shop", 5},
          {"DROP TEMPORARY TABLE IF EXISTS orders", "shop", 6}},
         {"shop.orders"},
         {}},
        {"each table of a DROP TABLE list",
         {{"CREATE TEMPORARY TABLE a (id INT)", "shop", 5},
          {"CREATE TEMPORARY TABLE b (id INT)", "shop", 5},
          {"CREATE TEMPORARY TABLE c (id INT)", "other", 5},
          {"DROP TABLE `shop`.a, c, `shop`.b", "other", 5}},
         {},
         {"shop.a", "shop.b", "other.c"}},
        {"the same name in two sessions: open while either holds it",
         {{"CREATE TEMPORARY TABLE t (id INT)", "shop", 5},
          {"CREATE TEMPORARY TABLE t (id INT)", "shop", 6},
          {"DROP TEMPORARY TABLE t", "shop", 5}},
         {"shop.t"},
         {}},
        {"a rename moves it, a real table's rename is no temporary table",
         {{"CREATE TEMPORARY TABLE work (id INT)", "shop", 5},
          {"ALTER TABLE work RENAME TO archive", "shop", 5},
          {"RENAME TABLE real1 TO real2", "shop", 5}},
         {"shop.archive"},
         {"shop.work", "shop.real2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CBinlogTemporaryTables tables;
        for (const Logged& s : c.statements)
            tables.Note(s.query, s.database, s.thread);
        // Splits at the first dot, so "x.o w" asks for table `o w` in `x`; a database name in
        // these lists cannot contain a dot itself.
        auto shadows = [&tables](const std::string& name) {
            const size_t dot = name.find('.');
            return tables.Shadows(name.substr(0, dot), name.substr(dot + 1));
        };
        for (const char* name : c.shadowed)
            EXPECT_TRUE(shadows(name)) << name;
        for (const char* name : c.notShadowed)
            EXPECT_FALSE(shadows(name)) << name;
        // Ties the total to the lists: a case that leaves any temporary table open must name at
        // least one in `shadowed`, and one that closes them all must leave nothing behind.
        EXPECT_EQ(tables.Any(), !c.shadowed.empty());
    }
}

}  // namespace
