// Which assemblies of a fragment's row statements may be evaluated again without changing
// anything, and the PREPARE that stands for an assembly and its own PREPARE.
#include <gtest/gtest.h>

#include "tasks/sinks/FragmentAssembly.h"

TEST(FragmentAssembly, OnlyAssembliesThatReadAreTaken) {
    struct Case {
        const char* statement;
        bool onlyReads;
    } cases[] = {
        // As the converter writes them: text pieces, lookup variables, IF, converted names.
        {"SET @sql = CONCAT(\"INSERT INTO `db`.`t` VALUE(\", IF(@G1,'DEFAULT',\"1\"), \",\", "
         "IF(@G2,'DEFAULT',\"0x6F72\"), \");\")",
         true},
        {"SET @sql = CONCAT(\"UPDATE `db`.`t` SET `\", @C1_2, \"` = \", IF(@G1_2,'DEFAULT',\"7\"), "
         "\" WHERE `\", @C1_2, \"` = 7 AND \", @BYTEWISE_2, \"1 LIMIT 1;\")",
         true},
        {"SET @sql = CONCAT(\"DELETE FROM \", CONVERT(0x60645C6060 USING utf8mb4), \" WHERE 1;\")",
         true},
        {"SET @sql = CONCAT('it''s', \"a \"\"b\"\"\", CHAR(92), 12)", true},
        {"SET @sql = CONCAT(\"SHOW VARIABLES;\")", true},
        // Anything that writes, calls or reads more than it shows.
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", @n := @n + 1, \")\")", false},
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", NOW(), \")\")", false},
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", f(1), \")\")", false},
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", (SELECT 1), \")\")", false},
        {"SET @sql = CONCAT(\"SELECT \", @@sql_mode)", false},
        {"SET @sql = CONCAT(\"a\\\\\", \"b\")", false},
        {"SET @sql = CONCAT(\"a\"), @x = 1", false},
        {"SET @sql = CONCAT(\"a)", false},
        {"SET @sql = CONCAT(\"a\"", false},
        {"SET @sql = IF(@STMT_RAN, 'SELECT 0', @sql)", false},
        {"SET @x = CONCAT(\"a\")", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssemblyOnlyReads(c.statement), c.onlyReads) << c.statement;
    EXPECT_EQ(PrepareFromAssembly("SET @sql = CONCAT(\"DELETE FROM `d`.`t` WHERE 1;\")"),
              "PREPARE WEXLARRUN FROM CONCAT(\"DELETE FROM `d`.`t` WHERE 1;\")");
}
