// Which temporary tables a copy's range leaves open, from the statements it runs: the session
// they run as, the current database, each spelling of CREATE TEMPORARY TABLE and of the drops
// (the server's own at a session's end among them); tables the copy does not replay are none
// of its business.
#include "tasks/drivers/CopyTemporaryTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One replay and what it must leave open. The statements go one by one into a fresh tracker, and
// its list of open tables is then compared with the expected one.
struct OpenCase {
    const char* what;
    std::vector<std::string> statements;
    // Expected names in creation order, each with its database and session; an empty list means
    // nothing stays open.
    std::vector<std::string> open;
};

TEST(CopyTemporaryTables, FollowsCreatesAndDropsPerSessionAndDatabase) {
    // These two end in a semicolon and newline while the cases' own statements do not, so both
    // forms are exercised.
    const std::vector<std::string> head = {"SET @@session.pseudo_thread_id=7;\n", "USE `a`;\n"};
    // Puts the session and database first, so an unqualified tmp is expected as `a`.`tmp` (session
    // 7).
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = head;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Name, database and session must all match for a drop to count. In the case with two misses,
    // session 8 drops its own `a`.`tmp`, then session 7 drops `b`.`tmp`, so session 7's `a`.`tmp`
    // stays open.
    const OpenCase cases[] = {
        {"created", with({"CREATE TEMPORARY TABLE tmp (id INT)"}), {"`a`.`tmp` (session 7)"}},
        {"every spelling",
         with({"create or replace temporary table `x y` (id INT)",
               "CREATE /* note */ TEMPORARY TABLE IF NOT EXISTS b.q SELECT 1",
               "CREATE TABLE plain (id INT)", "CREATE TEMPORARY TABLE tmp LIKE plain"}),
         {"`a`.`x y` (session 7)", "`b`.`q` (session 7)", "`a`.`tmp` (session 7)"}},
        {"dropped", with({"CREATE TEMPORARY TABLE tmp (id INT)", "DROP TEMPORARY TABLE tmp"}), {}},
        {"dropped by the session's end",
         with({"CREATE TEMPORARY TABLE tmp (id INT)", "CREATE TEMPORARY TABLE b.u (id INT)",
               "DROP /*!40005 TEMPORARY */ TABLE IF EXISTS `tmp`,`b`.`u`"}),
         {}},
        {"one of a list dropped",
         with({"CREATE TEMPORARY TABLE t1 (id INT)", "CREATE TEMPORARY TABLE t2 (id INT)",
               "DROP TABLE IF EXISTS t2, other"}),
         {"`a`.`t1` (session 7)"}},
        {"a drop in another session or database leaves it",
         with({"CREATE TEMPORARY TABLE tmp (id INT)", "SET @@session.pseudo_thread_id=8",
               "DROP TEMPORARY TABLE IF EXISTS tmp", "SET @@session.pseudo_thread_id=7", "USE `b`",
               "DROP TEMPORARY TABLE IF EXISTS tmp"}),
         {"`a`.`tmp` (session 7)"}},
        {"two sessions, one name",
         with({"CREATE TEMPORARY TABLE tmp (id INT)", "SET @@session.pseudo_thread_id=9",
               "CREATE TEMPORARY TABLE tmp (id INT)"}),
         {"`a`.`tmp` (session 7)", "`a`.`tmp` (session 9)"}},
        {"a table the copy leaves out", with({"CREATE TEMPORARY TABLE skip.tmp (id INT)"}), {}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tracker per case keeps tables, session and database from carrying over. The
        // predicate turns away database skip, so skip.tmp is never listed.
        CCopyTemporaryTables tables(
            [](const std::string& database, const std::string&) { return database != "skip"; });
        for (const std::string& statement : c.statements)
            tables.Take(statement);
        // ElementsAreArray compares order too, so a correct set in another order fails.
        EXPECT_THAT(tables.Open(), ::testing::ElementsAreArray(c.open));
    }
}

}  // namespace
