/*
 * Checks the reader that finds which tables a piece of SQL writes and reads, which procedures and
 * functions it calls, and whether it runs SQL built from text. In the table-driven cases a
 * statement goes through ReadStatementTables with the default database `d`, Summary flattens the
 * result into one line, and that line is compared with the expected one. Because whole strings are
 * compared, the order in which names are found counts as much as the names. RunningKeyword, which
 * returns the verb, is checked by itself, and the last test shows how the SQL mode moves the end
 * of a string.
 */
#include "engine/sql/SqlScriptParser.h"
#include "engine/sql/StatementTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins database and table with a bare dot and no quoting, so a name written with a doubled
// backquote prints with a single one, as in other.l`g.
std::string Named(const CTableName& name) {
    return name.first + "." + name.second;
}

// What ReadStatementTables finds, as one line: the tables written with their changes (i u d),
// then those read, the procedures called, the stored functions candidates and DYNAMIC.
std::string Summary(const CStatementTables& tables, bool withFunctions = false) {
    std::string text;
    // Puts a blank before each item but the first, so a result without items stays empty and cases
    // that name nothing can expect exactly that.
    auto add = [&](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    // Changes is a bit mask, so one table can carry several letters, in the fixed order i, u, d:
    // REPLACE sets insert and delete and gives W:d.a:id, while INSERT ... ON DUPLICATE KEY UPDATE
    // gives W:d.b:iu.
    for (const CTableWrite& w : tables.Writes) {
        std::string changes;
        if (w.Changes & kChangeInsert)
            changes += "i";
        if (w.Changes & kChangeUpdate)
            changes += "u";
        if (w.Changes & kChangeDelete)
            changes += "d";
        // The second colon is written even when no bit is set, which is how a CREATE TABLE ...
        // SELECT shows as W:o.snap: with nothing after it.
        add("W:" + Named(w.Table) + ":" + changes);
    }
    for (const CTableName& r : tables.Reads)
        add("R:" + Named(r));
    for (const CTableName& p : tables.Procedures)
        add("CALL:" + Named(p));
    // Function candidates are left out unless asked for: built-in names count among them too (IF
    // is reported as d.IF), and cases that are about tables would have to list them.
    if (withFunctions) {
        for (const CTableName& f : tables.Functions)
            add("F:" + Named(f));
    }
    // A flag rather than a name: the tables used by a text built at run time cannot be read from
    // the statement, so the lists above may not be the whole story.
    if (tables.DynamicSql)
        add("DYNAMIC");
    return text;
}

// One row of the case tables: a description for the failure message, the SQL given to the reader,
// and the exact line Summary must return for it.
struct Case {
    const char* name;
    std::string sql;
    // Names written without a database appear here under `d`, which the loops pass as the default;
    // a qualified name keeps its own database, as o.t2 does.
    std::string found;
};

TEST(StatementTables, NamesCountOnlyWhereAStatementNamesATable) {
    // In the DELETE of a join, a and b are looked up among the aliases after FROM, which gives
    // d.t1 and o.t2 as deleted; t3 is joined but not in the delete list, so it counts as read. A
    // table that is both written and read is listed once, among the writes.
    const Case cases[] = {
        {"a column named like a table, in the column list and the values",
         "INSERT INTO orders_log (order_id, customer) VALUES (NEW.id, NEW.cust)",
         "W:d.orders_log:i"},
        {"keywords, variables, strings and comments name nothing",
         "BEGIN SET @customer = 'INSERT INTO customer VALUES (1)'; /* UPDATE customer SET a=1 */ "
         "-- DELETE FROM customer\n# REPLACE customer\nSET @x = \"DELETE FROM y\"; END",
         ""},
        {"a version comment is code",
         "/*!40000 INSERT INTO t1 VALUES (1) */; /*M!100100 DELETE FROM t2 */",
         "W:d.t1:i W:d.t2:d"},
        {"qualified and quoted names, a doubled backquote",
         "INSERT INTO `other`.`l``g` SELECT * FROM other2.src", "W:other.l`g:i R:other2.src"},
        {"REPLACE deletes too; INSERT ... ON DUPLICATE KEY UPDATE updates",
         "REPLACE INTO a VALUES (1); INSERT INTO b VALUES (1) ON DUPLICATE KEY UPDATE v = v + 1",
         "W:d.a:id W:d.b:iu"},
        {"the string functions INSERT() and REPLACE() write nothing",
         "SET NEW.s = INSERT(REPLACE(NEW.s, 'a', 'b'), 1, 1, 'x')", ""},
        {"UPDATE of several tables, its SET reading a third",
         "UPDATE t1 AS a JOIN t2 b ON a.id = b.id SET a.v = (SELECT MAX(v) FROM t3) WHERE a.id > 0",
         "W:d.t1:u R:d.t2 R:d.t3"},
        {"SELECT ... FOR UPDATE reads", "SELECT v INTO x FROM t1 WHERE id = 1 FOR UPDATE",
         "R:d.t1"},
        {"DELETE of one table, reading another in its WHERE",
         "DELETE FROM t1 WHERE id IN (SELECT id FROM t2)", "W:d.t1:d R:d.t2"},
        {"DELETE of tables by alias from a join",
         "DELETE a, b FROM t1 AS a JOIN o.t2 AS b ON a.id = b.id JOIN t3 c ON c.id = a.id",
         "W:d.t1:d W:o.t2:d R:d.t3"},
        {"DELETE ... USING",
         "DELETE FROM t1, t2 USING t1 INNER JOIN t2 INNER JOIN t3 WHERE t1.id = t2.id",
         "W:d.t1:d W:d.t2:d R:d.t3"},
        {"lists of tables, derived tables and FROM inside functions",
         "SELECT EXTRACT(YEAR FROM NEW.d), SUBSTRING(name FROM 2) INTO @y, @s FROM t1, "
         "(SELECT id FROM t2) AS x LEFT JOIN t3 ON t3.id = x.id, t4 WHERE t1.id = 1",
         "R:d.t1 R:d.t2 R:d.t3 R:d.t4"},
        {"a table both written and read is written", "INSERT INTO t1 SELECT id + 1 FROM t1",
         "W:d.t1:i"},
        {"LOAD DATA, REPLACE", "LOAD DATA LOCAL INFILE 'f' REPLACE INTO TABLE t1 (a, b)",
         "W:d.t1:id"},
        {"a procedure's body: CALL, IF, loops, a handler",
         "BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION INSERT INTO errs VALUES (1); "
         "IF x > 0 THEN CALL o.p(x - 1); ELSE CALL q(); END IF; "
         "WHILE x > 0 DO UPDATE LOW_PRIORITY c SET n = n + 1; SET x = x - 1; END WHILE; END",
         "W:d.errs:i W:d.c:u CALL:o.p CALL:d.q"},
        {"SQL built from a text", "BEGIN PREPARE s FROM @q; EXECUTE s; DEALLOCATE PREPARE s; END",
         "DYNAMIC"},
        {"EXECUTE IMMEDIATE", "EXECUTE IMMEDIATE CONCAT('DELETE FROM ', t)", "DYNAMIC"},
        {"DEALLOCATE PREPARE alone runs nothing", "DEALLOCATE PREPARE s", ""},
    };
    for (const Case& c : cases) {
        // Names the case in a failure. EXPECT_EQ does not stop the loop, so one failing case does
        // not hide those after it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(ReadStatementTables(c.sql, "d")), c.found) << c.sql;
    }
}

// What a statement writes is what its verb changes: the tables a multiple-table UPDATE's SET
// assigns to, those a multiple-table DELETE deletes from (aliases resolved), the table of an
// INSERT, REPLACE or LOAD DATA, and of a CREATE TABLE ... SELECT (which fires no trigger); the
// other tables it names are read. A CTE is no table, and the server's own schemas are never read
// as a table of the user's.
TEST(StatementTables, WritesAreTheTablesTheStatementChanges) {
    // An alias wins over a table of the same name: in DELETE t1 FROM t2 AS t1 JOIN t1 AS z, the t1
    // to delete from is t2, so d.t2 is written and the real d.t1, aliased z, is read. A bare
    // column in the SET of a join cannot be placed without the schema, so both t1 and t2 count as
    // updated. A CTE hides just the unqualified name: recent is skipped while o.recent is still
    // read.
    const Case cases[] = {
        {"UPDATE of a join whose SET names one table by its alias",
         "UPDATE price_cache c JOIN products p ON p.id = c.id SET c.price = p.price",
         "W:d.price_cache:u R:d.products"},
        {"the written table second in the join",
         "UPDATE prices_in p JOIN shop.products x ON x.id = p.id SET x.price = p.price, "
         "x.`seen` = NOW() WHERE p.day = CURDATE()",
         "W:shop.products:u R:d.prices_in"},
        {"SET naming both tables, one by its name and one by database and name",
         "UPDATE t1, o.t2 AS b SET t1.v = 1, o.t2.w = IF(b.w > 0, 2, 3)", "W:d.t1:u W:o.t2:u"},
        {"a column without its table in a multiple-table SET may be either table's",
         "UPDATE t1 JOIN t2 USING (id) SET v = v + 1", "W:d.t1:u W:d.t2:u"},
        {"a single-table UPDATE writes its table",
         "UPDATE LOW_PRIORITY t1 SET v = (SELECT MAX(v) FROM t2) ORDER BY id LIMIT 3",
         "W:d.t1:u R:d.t2"},
        {"UPDATE of tables in parentheses and a derived table",
         "UPDATE (t1 AS a JOIN t2 AS b ON a.id = b.id) JOIN (SELECT id, v FROM t3) AS x "
         "ON x.id = a.id SET b.v = x.v",
         "W:d.t2:u R:d.t1 R:d.t3"},
        {"DELETE by an alias of the first table",
         "DELETE s FROM sessions AS s JOIN users u ON u.id = s.user_id WHERE u.gone = 1",
         "W:d.sessions:d R:d.users"},
        {"DELETE of both tables of a join, by name",
         "DELETE purge_list, docs FROM purge_list JOIN docs ON docs.id = purge_list.id",
         "W:d.purge_list:d W:d.docs:d"},
        {"DELETE of the second table by alias, the first read",
         "DELETE x.* FROM o.purge_list p JOIN (docs AS x) ON x.id = p.id",
         "W:d.docs:d R:o.purge_list"},
        {"an alias spelled like another table's name means the aliased table",
         "DELETE t1 FROM t2 AS t1 JOIN t1 AS z ON z.id = t1.id", "W:d.t2:d R:d.t1"},
        {"DELETE ... USING by alias",
         "DELETE FROM a1 USING t1 AS a1 JOIN t2 AS a2 WHERE a1.id = a2.id", "W:d.t1:d R:d.t2"},
        {"INSERT ... SELECT and REPLACE ... SELECT",
         "INSERT INTO t1 (a) SELECT a FROM t2; REPLACE o.t3 SELECT * FROM t4 JOIN t5 USING (a)",
         "W:d.t1:i W:o.t3:id R:d.t2 R:d.t4 R:d.t5"},
        {"CREATE TABLE ... SELECT writes its table and fires no trigger",
         "CREATE OR REPLACE TEMPORARY TABLE IF NOT EXISTS o.snap (KEY (a)) ENGINE=InnoDB AS "
         "SELECT a FROM t1",
         "W:o.snap: R:d.t1"},
        {"LOAD XML", "LOAD XML LOCAL INFILE 'f' INTO TABLE o.t1 ROWS IDENTIFIED BY '<r>'",
         "W:o.t1:i"},
        {"SET STATEMENT ... FOR before the statement",
         "SET STATEMENT max_statement_time = 100, sql_mode = CONCAT(@@sql_mode, ',ANSI') FOR "
         "UPDATE t1 JOIN t2 ON t1.id = t2.id SET t2.v = 0",
         "W:d.t2:u R:d.t1"},
        {"leading comments and a hint-like comment",
         "-- sync job\n# nightly\n/* app */ UPDATE /*+ NO_MERGE() */ t1 SET v = 1", "W:d.t1:u"},
        {"a CTE named like a table is no table",
         "WITH recent AS (SELECT id FROM orders WHERE d > NOW()), r2 (x) AS (SELECT id FROM "
         "recent) SELECT COUNT(*) INTO @n FROM recent JOIN r2 ON r2.x = recent.id, "
         "o.recent",
         "R:d.orders R:o.recent"},
        {"a recursive CTE, in an INSERT ... SELECT",
         "INSERT INTO t1 WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
         "WHERE n < 5) SELECT n FROM seq",
         "W:d.t1:i"},
        {"WITH ROLLUP opens no CTE", "SELECT a, COUNT(*) FROM t1 GROUP BY a WITH ROLLUP", "R:d.t1"},
        {"the server's own schemas are never read as the user's tables",
         "SELECT AUTO_INCREMENT INTO @next FROM information_schema.TABLES WHERE TABLE_NAME = "
         "'t1'; SELECT Time_zone_id INTO @z FROM mysql.time_zone_name JOIN "
         "PERFORMANCE_SCHEMA.threads JOIN sys.version JOIN t2",
         "R:d.t2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Functions are not asked for, so calls such as NOW() and CONCAT() in the statements need
        // no mention in the expected text.
        EXPECT_EQ(Summary(ReadStatementTables(c.sql, "d")), c.found) << c.sql;
    }
    // Whose default database is the server's own reads nothing of the user's either.
    EXPECT_EQ(Summary(ReadStatementTables("SELECT * FROM TABLES", "information_schema")), "");
}

// The verb of a statement, read past its leading comments and a SET STATEMENT ... FOR.
TEST(StatementTables, StatementVerb) {
    // The verb comes back in lower case, and as empty text when the statement is blank. In the
    // fourth pair the FOR inside the string 'FOR x' must not end the list of variables; the FOR
    // after it does, and the comment behind that is skipped to reach delete.
    const std::pair<std::string, std::string> cases[] = {
        {"INSERT INTO o VALUES (1)", "insert"},
        {"-- 0042 sync\n# x\n/* a */ update t SET v = 1", "update"},
        {"SET STATEMENT max_statement_time=100 FOR INSERT INTO o VALUES (1)", "insert"},
        {"SET STATEMENT a = (1), b = 'FOR x' FOR /* c */ DELETE FROM t", "delete"},
        {"/*!40000 REPLACE INTO t VALUES (1) */", "replace"},
        {"SET @a = 1", "set"},
        {"SET STATEMENT x = 1", "set"},  // no statement after it: the server refuses it
        {"  ", ""},
    };
    for (const auto& [sql, verb] : cases)
        EXPECT_EQ(RunningKeyword(sql), verb) << sql;
}

// Candidates are told by their form, a name before a parenthesis, and not by whether such a stored
// function exists.
TEST(StatementTables, NamesCalledAsFunctions) {
    // sel.fc keeps its database while IF and f2 get the default `d`, and f2 is found although it
    // stands inside the arguments of IF.
    EXPECT_EQ(
        Summary(ReadStatementTables("SET @x = sel.fc(NEW.id, NEW.v * 3) + IF(a, f2(1), 0)", "d"),
                true),
        "F:sel.fc F:d.IF F:d.f2");
    // The server's own log of a stored function called by SELECT, DO or SET.
    EXPECT_EQ(Summary(ReadStatementTables("SELECT `r`.`f`(5)", "d"), true), "F:r.f");
    // A table and its column list are no call, nor are keywords before a parenthesis.
    EXPECT_EQ(Summary(ReadStatementTables("INSERT INTO t(a) VALUES (1) ", "d"), true), "W:d.t:i");
    // IN and EXISTS stand before a parenthesis just as IF does above, yet they are not reported,
    // and what remains is the table read.
    EXPECT_EQ(
        Summary(ReadStatementTables("SELECT 1 FROM t WHERE a IN (1) AND EXISTS (SELECT 1)", "d"),
                true),
        "R:d.t");
}

// Each text is read under two modes, because the mode decides what belongs to a string and so
// which names can be seen at all. Without a third argument, double quotes enclose a string and a
// backslash escapes the character after it.
TEST(StatementTables, AnsiQuotesMakeDoubleQuotesANameAndElseAString) {
    const std::string sql = "INSERT INTO \"lg\" VALUES (1)";
    EXPECT_EQ(Summary(ReadStatementTables(sql, "d", SqlModeReading("ANSI_QUOTES"))), "W:d.lg:i");
    // Read as a string, "lg" is no table name, so the INSERT has no table to report.
    EXPECT_EQ(Summary(ReadStatementTables(sql, "d")), "");
    // A body stored under NO_BACKSLASH_ESCAPES: its string ends at the quote after the
    // backslash, and what follows is read.
    const std::string body = "BEGIN SET @p = 'C:\\'; INSERT INTO sel.t VALUES (1); END";
    EXPECT_EQ(Summary(ReadStatementTables(body, "d", SqlModeReading("NO_BACKSLASH_ESCAPES"))),
              "W:sel.t:i");
    // Here the backslash escapes the quote, no other single quote follows, and the string swallows
    // the rest of the body, INSERT included.
    EXPECT_EQ(Summary(ReadStatementTables(body, "d")), "");
}

}  // namespace
