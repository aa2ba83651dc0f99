#include "engine/sql/StatementTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Named(const CTableName& name) {
    return name.first + "." + name.second;
}

// What ReadStatementTables finds, as one line: the tables written with their changes (i u d),
// then those read, the procedures called, the stored functions candidates and DYNAMIC.
std::string Summary(const CStatementTables& tables, bool withFunctions = false) {
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    for (const CTableWrite& w : tables.Writes) {
        std::string changes;
        if (w.Changes & kChangeInsert)
            changes += "i";
        if (w.Changes & kChangeUpdate)
            changes += "u";
        if (w.Changes & kChangeDelete)
            changes += "d";
        add("W:" + Named(w.Table) + ":" + changes);
    }
    for (const CTableName& r : tables.Reads)
        add("R:" + Named(r));
    for (const CTableName& p : tables.Procedures)
        add("CALL:" + Named(p));
    if (withFunctions) {
        for (const CTableName& f : tables.Functions)
            add("F:" + Named(f));
    }
    if (tables.DynamicSql)
        add("DYNAMIC");
    return text;
}

struct Case {
    const char* name;
    std::string sql;
    std::string found;
};

TEST(StatementTables, NamesCountOnlyWhereAStatementNamesATable) {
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
         "W:d.t1:u W:d.t2:u R:d.t3"},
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(ReadStatementTables(c.sql, "d")), c.found) << c.sql;
    }
}

TEST(StatementTables, NamesCalledAsFunctions) {
    EXPECT_EQ(
        Summary(ReadStatementTables("SET @x = sel.fc(NEW.id, NEW.v * 3) + IF(a, f2(1), 0)", "d"),
                true),
        "F:sel.fc F:d.IF F:d.f2");
    // The server's own log of a stored function called by SELECT, DO or SET.
    EXPECT_EQ(Summary(ReadStatementTables("SELECT `r`.`f`(5)", "d"), true), "F:r.f");
    // A table and its column list are no call, nor are keywords before a parenthesis.
    EXPECT_EQ(Summary(ReadStatementTables("INSERT INTO t(a) VALUES (1) ", "d"), true), "W:d.t:i");
    EXPECT_EQ(
        Summary(ReadStatementTables("SELECT 1 FROM t WHERE a IN (1) AND EXISTS (SELECT 1)", "d"),
                true),
        "R:d.t");
}

TEST(StatementTables, AnsiQuotesMakeDoubleQuotesANameAndElseAString) {
    const std::string sql = "INSERT INTO \"lg\" VALUES (1)";
    EXPECT_EQ(Summary(ReadStatementTables(sql, "d", SqlModeReading("ANSI_QUOTES"))), "W:d.lg:i");
    EXPECT_EQ(Summary(ReadStatementTables(sql, "d")), "");
    // A body stored under NO_BACKSLASH_ESCAPES: its string ends at the quote after the
    // backslash, and what follows is read.
    const std::string body = "BEGIN SET @p = 'C:\\'; INSERT INTO sel.t VALUES (1); END";
    EXPECT_EQ(Summary(ReadStatementTables(body, "d", SqlModeReading("NO_BACKSLASH_ESCAPES"))),
              "W:sel.t:i");
    EXPECT_EQ(Summary(ReadStatementTables(body, "d")), "");
}

}  // namespace
