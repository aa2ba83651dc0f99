/*
 * Checks the lookup of collations by numeric id, first in the built-in table and then in a
 * per-server object that adds to it. FindCollation turns an id into a position in
 * CollationTable(), or -1, while CServerCollations returns an entry pointer, or nullptr, and
 * consults added entries only for ids the built-in table lacks.
 */
#include <gtest/gtest.h>

#include "engine/session/CollationTable.h"

TEST(CollationTable, FindsEntriesByIdAndMissesTheGaps) {
    struct Case {
        int id;
        const char* characterSet;  // nullptr: not in the table
        const char* collation;
    };
    const Case cases[] = {
        {8, "latin1", "latin1_swedish_ci"},
        {33, "utf8", "utf8_general_ci"},
        {63, "binary", "binary"},
        {1, "big5", "big5_chinese_ci"},
        {254, "utf8", "utf8_general_cs"},
        {17, "filename", "filename"},
        {45, "utf8mb4", "utf8mb4_general_ci"},
        {224, "utf8mb4", "utf8mb4_unicode_ci"},
        {0, nullptr, nullptr},
        {56, nullptr, nullptr},
        {62, nullptr, nullptr},
        {76, nullptr, nullptr},
        {100, nullptr, nullptr},
        {255, nullptr, nullptr},
        {2304, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const int pos = FindCollation(c.id);
        if (c.characterSet == nullptr) {
            EXPECT_EQ(pos, -1) << c.id;
            continue;
        }
        // Stops the test here, since a -1 would index before the table's start below.
        ASSERT_GE(pos, 0) << c.id;
        EXPECT_EQ(CollationTable()[pos].characterSet, c.characterSet);
        EXPECT_EQ(CollationTable()[pos].collation, c.collation);
    }
    EXPECT_EQ(FindCollation(1), 0);
    // The highest built-in id sits in the last of the 199 slots.
    EXPECT_EQ(FindCollation(254), 198);
}

TEST(CollationTable, HasUniqueAscendingIds) {
    const auto table = CollationTable();
    ASSERT_EQ(table.size(), 199u);
    // Strictly less also rules out duplicate ids.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].id, table[i].id);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(FindCollation(table[i].id), int(i));
}

TEST(ServerCollations, BuiltInTableComesFirstThenTheServersIds) {
    CServerCollations collations;
    EXPECT_EQ(collations.Find(2304), nullptr);
    collations.Add({2304, "utf8mb4", "utf8mb4_uca1400_ai_ci"});
    // Added after 2304, so lookups must not depend on ids arriving in ascending order.
    collations.Add({255, "utf8mb4", "utf8mb4_0900_ai_ci"});
    collations.Add({8, "latin1", "not_used"});  // the built-in entry wins
    ASSERT_NE(collations.Find(2304), nullptr);
    EXPECT_EQ(collations.Find(2304)->collation, "utf8mb4_uca1400_ai_ci");
    EXPECT_EQ(collations.Find(255)->collation, "utf8mb4_0900_ai_ci");
    EXPECT_EQ(collations.Find(8)->collation, "latin1_swedish_ci");
    // Lies between the added 255 and 2304, so a nearest match would show up here.
    EXPECT_EQ(collations.Find(256), nullptr);
}
