// Which INSERTs a restore may join: the head of a backup's row INSERT, and rows that hold
// literals only, so that appending ",(...)" adds rows and nothing else.
#include <gtest/gtest.h>

#include "tasks/sinks/InsertRows.h"

namespace {

TEST(InsertRows, HeadsOfRowInserts) {
    struct Case {
        const char* statement;
        bool split;
        const char* head;
        const char* database;
        const char* table;
    } cases[] = {
        {"INSERT INTO `t` VALUES (1)", true, "INSERT INTO `t` VALUES ", "", "t"},
        {"REPLACE INTO `a``b` VALUES (1)", true, "REPLACE INTO `a``b` VALUES ", "", "a`b"},
        {"INSERT IGNORE INTO `d`.`t.x` VALUES (1)", true, "INSERT IGNORE INTO `d`.`t.x` VALUES ",
         "d", "t.x"},
        {"INSERT INTO `t` (a) VALUES (1)", false, "", "", ""},      // a column list
        {"INSERT INTO t VALUES (1)", false, "", "", ""},            // an unquoted name
        {"INSERT INTO `t` SELECT 1", false, "", "", ""},            // no rows
        {"INSERT DELAYED INTO `t` VALUES (1)", false, "", "", ""},  // not transactional anyway
        {"INSERT INTO `t` VALUES(1)", false, "", "", ""},
        // A fragment's row statement.
        {"INSERT INTO `d`.`t` VALUE(1),(2)", true, "INSERT INTO `d`.`t` VALUE", "d", "t"},
        {"INSERT INTO `t` VALUE (1)", false, "", "", ""},
        {"INSERT INTO `t VALUES (1)", false, "", "", ""},  // a name that does not end
        {"UPDATE `t` SET a = 1", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        CInsertRows rows;
        ASSERT_EQ(SplitInsertRows(c.statement, rows), c.split);
        if (!c.split)
            continue;
        EXPECT_EQ(rows.Head, c.head);
        EXPECT_EQ(rows.Database, c.database);
        EXPECT_EQ(rows.Table, c.table);
        EXPECT_EQ(std::string(rows.Head) + std::string(rows.Rows), c.statement);
    }
}

TEST(InsertRows, RowsOfLiteralsOnly) {
    struct Case {
        const char* rows;
        int explicitField;
        bool literals;
    } cases[] = {
        {"(1,'a'),(2,\"b\")", -1, true},
        {"(1,NULL,null,TRUE,0x0A1F,X'0a',b'101',-1.5e+30,.5)", -1, true},
        {"(1,'),(2,3'),(2,\"x\\\"),(\"),(3,'it''s')", -1, true},  // row ends inside strings
        {"( 1 , 'a' ) , ( 2 , 'b' )\r\n", -1, true},
        {"(1,_binary'a\\'),(b',_binary'')", -1, true},  // byte strings, as a fragment writes
        {"(1,_binary 'a')", -1, false},
        {"(1,_utf8mb4'a')", -1, false},
        {"(1,_binary)", -1, false},
        {"(1,'a') RETURNING (2)", -1, false},  // a clause after the rows
        {"(1,'a') ON DUPLICATE KEY UPDATE a=(1)", -1, false},
        {"(1,NOW())", -1, false},  // a function
        {"(1,ROW_COUNT())", -1, false},
        {"(1,@v)", -1, false},  // a variable
        {"(1,DEFAULT)", -1, false},
        {"(1,(2))", -1, false},          // an expression
        {"(1,'a' /* c */)", -1, false},  // a comment
        {"(1,'a') -- c", -1, false},
        {"(1,'a'", -1, false},  // cut short
        {"(1,'a)", -1, false},
        {"(1,'a'),", -1, false},
        {"", -1, false},
        // The auto-increment value given in every row: a later LAST_INSERT_ID() is unchanged.
        {"(1,'a'),(20,'b')", 0, true},
        {"(-3,'a')", 0, true},
        {"(1,'a'),(NULL,'b')", 0, false},
        {"(0,'a')", 0, false},
        {"(1.5,'a')", 0, false},
        {"('1','a')", 0, false},
        {"('a',7),('b',8)", 1, true},
        {"('a')", 1, false},  // fewer fields than the column's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(RowsOfLiterals(c.rows, c.explicitField), c.literals);
    }
}

}  // namespace
