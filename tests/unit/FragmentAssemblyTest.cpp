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
        {"SET @sql = CONCAT(\"DELETE \", IF(@BYTEWISE_2 = '', ';', NULL))", true},
        // Anything that writes, calls or reads more than it shows.
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", @n := @n + 1, \")\")", false},
        {"SET @sql = CONCAT(\"INSERT INTO t VALUES (\", @n := 1, \")\")", false},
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

// An assembly's pieces, and the statement they make with the expressions' values: the one that
// runs in place of PREPARE and EXECUTE, or none where the server might read it otherwise.
TEST(FragmentAssembly, TheAssembledStatementIsWhatTheServerWouldPrepare) {
    std::vector<CAssemblyPiece> pieces;
    ASSERT_TRUE(SplitAssembly(
        "SET @sql = CONCAT(\"UPDATE (SELECT 1 AS `b1`, 'it''s' AS `b2`\", @ROWS_SECOND, "
        "\"2,'x'\", @ROWS_END, \") AS R SET `\", @C1, \"` = \", IF(@G1,'DEFAULT',\"R.`a1`\"), "
        "IF(@BYTEWISE = '', ';', NULL))",
        pieces));
    std::vector<std::pair<bool, std::string>> got;
    for (const CAssemblyPiece& piece : pieces)
        got.emplace_back(piece.Text, piece.Value);
    EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{
                       {true, "UPDATE (SELECT 1 AS `b1`, 'it''s' AS `b2`"},
                       {false, "@ROWS_SECOND"},
                       {true, "2,'x'"},
                       {false, "@ROWS_END"},
                       {true, ") AS R SET `"},
                       {false, "@C1"},
                       {true, "` = "},
                       {false, "IF(@G1,'DEFAULT',\"R.`a1`\")"},
                       {false, "IF(@BYTEWISE = '', ';', NULL)"},
                   }));
    // A doubled quote of the text's own kind stands for one; the other kind stays.
    ASSERT_TRUE(SplitAssembly("SET @sql = CONCAT('a''b\"c', \"d\"\"e'f\")", pieces));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].Value, "a'b\"c");
    EXPECT_EQ(pieces[1].Value, "d\"e'f");
    EXPECT_FALSE(SplitAssembly("SET @sql = CONCAT(\"a\", NOW())", pieces));

    ASSERT_TRUE(SplitAssembly("SET @sql = CONCAT(\"DELETE FROM `d`.`\", @C1, \"` WHERE 1\", @END)",
                              pieces));
    struct Case {
        std::vector<std::string> values;
        const char* statement;  // "" for none
    } cases[] = {
        {{"t", ";"}, "DELETE FROM `d`.`t` WHERE 1"},
        {{"t", " ;\n"}, "DELETE FROM `d`.`t` WHERE 1"},
        {{"t", ""}, "DELETE FROM `d`.`t` WHERE 1"},
        {{"t"}, ""},                         // a value missing
        {{"t", ";", "x"}, ""},               // one too many
        {{"t;DROP TABLE x", ";"}, ""},       // two statements
        {{"caf\xC3\xA9", ";"}, ""},          // not ASCII: the character set decides
        {{std::string("t\0", 2), ";"}, ""},  // a control byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssembledStatement(pieces, c.values), c.statement) << c.values[0];
}

// A value's piece chooses DEFAULT or the literal by @Gn: read here, so that one row's literal
// does not make an expression of its own to ask the server for.
TEST(FragmentAssembly, AValuesChoiceIsReadByItsVariable) {
    std::string variable, whenTrue, whenFalse;
    ASSERT_TRUE(SplitChoice("IF(@G12_3,'DEFAULT',\"0x6F72\")", variable, whenTrue, whenFalse));
    EXPECT_EQ(variable, "@G12_3");
    EXPECT_EQ(whenTrue, "DEFAULT");
    EXPECT_EQ(whenFalse, "0x6F72");
    ASSERT_TRUE(SplitChoice("IF(@G1,'DEFAULT','it''s \"x\"')", variable, whenTrue, whenFalse));
    EXPECT_EQ(whenFalse, "it's \"x\"");
    for (const char* other : {"IF(@G1,'DEFAULT',\"7\") ", "IF(@G1 = 1,'a','b')", "IF(@G1,'a',7)",
                              "IF(@G1,'a','b\\\\')", "IF(@,'a','b')", "@G1", "IF(@G1,'a')"})
        EXPECT_FALSE(SplitChoice(other, variable, whenTrue, whenFalse)) << other;
}
