/*
 * Runs trigger bodies through NamesInTriggerBody with "d" as the database for unqualified names,
 * and compares the full list of pairs that comes back.
 */
#include "engine/binlog/BinlogTriggerTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string body;
    std::vector<CTableName> names;
};

TEST(TriggerBodyNames, QualifiedAndBareNamesOutsideStringsAndComments) {
    // Keywords and numbers are expected too, as any bare word pairs with "d"; a qualified
    // `other`.lg gives {"d", "other"}, then {"other", "lg"}.
    const Case cases[] = {
        {"a qualified name and a bare one",
         "INSERT INTO `other`.lg VALUES (NEW.id); UPDATE t2 SET v = 1",
         {{"d", "INSERT"},
          {"d", "INTO"},
          {"d", "other"},
          {"other", "lg"},
          {"d", "VALUES"},
          {"d", "NEW"},
          {"NEW", "id"},
          {"d", "UPDATE"},
          {"d", "t2"},
          {"d", "SET"},
          {"d", "v"},
          {"d", "1"}}},
        {"strings and comments name nothing",
         "SET @a = 'x.`y`' /* `c`.`d` */ -- e.f\n# g.h\n",
         {{"d", "SET"}, {"d", "a"}}},
        {"a backquote doubled, names outside ASCII",
         "DELETE FROM `a``b`.`t\xC3\xA4`",
         {{"d", "DELETE"}, {"d", "FROM"}, {"d", "a`b"}, {"a`b", "t\xC3\xA4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vector equality makes order count: an extra, missing or reordered pair fails the case.
        EXPECT_EQ(NamesInTriggerBody("d", c.body), c.names);
    }
}

}  // namespace
