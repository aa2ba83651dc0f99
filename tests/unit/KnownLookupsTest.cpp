// Whether a fragment's lookup, seen again, may be left out: the statements a chain's fragments
// put between two of its lookups keep it, anything that may change what it found or could run
// code of a user's does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/sinks/KnownLookups.h"

namespace {

// Finds the name of column 2 and doubles its backticks, so that a`b would be stored as a``b, ready
// to stand between backticks. With no such column, IFNULL stores the message in @C2_3 instead.
const char* const kLookup =
    "SET @C2_3 = IFNULL((SELECT REPLACE(`column_name`,'`','``') FROM "
    "`information_schema`.`columns` WHERE `table_schema` = 'app' AND `table_name` = 'orders' AND "
    "`ordinal_position` = 2), 'the table ``app``.``orders`` has no column 2 of the logged rows')";

// Each case plays a session in order: the statements before, the lookup, the statements between,
// then the question whether the same lookup may be left out. Variable names are matched without
// regard to case, so assigning @c2_3 drops what is known of @C2_3, and an assignment inside a
// version comment counts too. Giving a setting back from its saved copy keeps the lookup, but the
// copy plus 1 does not.
TEST(KnownLookupsTest, ALookupIsKeptUntilSomethingCouldChangeWhatItFound) {
    const struct {
        const char* Name;
        std::vector<std::string> Between;
        bool Kept;
        std::vector<std::string> Before = {};  // before the lookup's first run
        bool FreeOfTriggers = false;           // the assemblies' tables have no triggers
    } cases[] = {
        {"nothing", {}, true},
        {"a fragment's end and the next one's start",
         {"SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT",
          "/*!40101 SET GROUP_CONCAT_MAX_LEN=@OLD_GROUP_CONCAT_MAX_LEN */",
          "/*!40019 SET @OLD_COMPLETION_TYPE=@@COMPLETION_TYPE,COMPLETION_TYPE=0 */",
          "/*!40101 SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN, "
          "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET */",
          "SET /*M!100101 @OLD_MAX_STATEMENT_TIME=@@MAX_STATEMENT_TIME, MAX_STATEMENT_TIME=0, */ "
          "@OLD_STATEMENT_TIME_SET=1",
          "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT", "START TRANSACTION", "USE `app`",
          "SET @@session.sql_mode=1411383296", "SET TIMESTAMP = 1797472799.192349",
          "SET /*M!100201 @@session.check_constraint_checks=0, */ @WEXLARCHECKS = 0",
          "SET @sql = CONCAT(\"SHOW VARIABLES;\")", "COMMIT"},
         true,
         {"SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
          "/*!40101 SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN, "
          "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET */",
          "SET @@session.sql_mode=1411383296"}},
        {"the quoting rules set after it", {"SET @@session.sql_mode=1411383296"}, false},
        {"the setting it read given back",
         {"SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
          "SET @@session.character_set_client=latin1",
          "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT"},
         true},
        {"a setting it reads changed", {"SET @@session.character_set_client=latin1"}, false},
        {"a setting it reads given a reckoning of the copy",
         {"SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN",
          "SET GROUP_CONCAT_MAX_LEN=@OLD_GROUP_CONCAT_MAX_LEN + 1"},
         false},
        {"the quoting rules changed", {"SET sql_mode = 'ANSI_QUOTES'"}, false},
        {"names", {"SET NAMES latin1"}, false},
        {"its variable assigned", {"SET @c2_3 = 'id'"}, false},
        {"its variable assigned in a version comment",
         {"SET /*!50000 @C2_3 = 'id', */ @x = 1"},
         false},
        {"a function", {"SET @x = NOW()"}, false},
        {"a statement with settings of its own",
         {"SET STATEMENT max_statement_time=1 FOR DO 1"},
         false},
        {"a global setting", {"SET GLOBAL group_concat_max_len = 4"}, false},
        {"a table changed", {"ALTER TABLE app.orders DROP COLUMN customer"}, false},
        {"a routine", {"CALL app.p()"}, false},
        {"a row statement of a table without triggers",
         {"SET @sql = CONCAT(\"INSERT INTO `app`.`orders` VALUE(1);\")",
          "PREPARE WEXLARRUN FROM @sql", "EXECUTE WEXLARRUN"},
         true,
         {},
         true},
        {"a row statement of a table not known to be free of triggers",
         {"SET @sql = CONCAT(\"INSERT INTO `app`.`orders` VALUE(1);\")",
          "PREPARE WEXLARRUN FROM @sql", "EXECUTE WEXLARRUN"},
         false},
        {"a statement logged as text", {"INSERT INTO app.orders VALUES (1, 2)"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CKnownLookups known;
        // What ran before the lookup matters: SET @@session.sql_mode=1411383296 after it keeps the
        // lookup if the same value was set here, and drops it if this list is empty.
        for (const std::string& statement : c.Before)
            known.Follow(statement, true);
        // A lookup that has not run yet must never count as a repeat, whatever settings came
        // before it.
        EXPECT_FALSE(known.Repeats(kLookup));
        known.Follow(kLookup, false);
        // The flag decides for row statements: the same assembly, PREPARE and EXECUTE keep the
        // lookup with true and drop it with false, as a trigger could run a user's code.
        for (const std::string& statement : c.Between)
            known.Follow(statement, true, c.FreeOfTriggers);
        EXPECT_EQ(known.Repeats(kLookup), c.Kept);
        // Forgetting must win even in the cases that kept the lookup, so the next one is run
        // again.
        known.Forget();
        EXPECT_FALSE(known.Repeats(kLookup));
    }
}

// A lookup is one of the fragment's own SETs of its variables from information_schema (or the
// server's version); other SETs, of its variables too, are never left out.
TEST(KnownLookupsTest, OnlyTheFragmentsOwnQuestionsAreLookups) {
    // Each statement differs from a lookup in one way: a subquery that calls NOW(), a plain
    // constant, a variable of another name, a second assignment beside the question, or a system
    // variable as the value.
    for (const char* statement :
         {"SET @C2_3 = (SELECT NOW())", "SET @C2_3 = 'id'",
          "SET @x = (SELECT 1 FROM `information_schema`.`columns`)",
          "SET @C2 = (SELECT COUNT(*) FROM `information_schema`.`columns`), @other = 1",
          "SET @C2 = @@sql_mode"}) {
        SCOPED_TRACE(statement);
        CKnownLookups known;
        known.Follow(statement, false);
        // The constant is the one statement expected to count as a repeat, since running it again
        // gives @C2_3 the same value. The string_view makes this a comparison of text; two plain
        // pointers would compare addresses.
        EXPECT_EQ(known.Repeats(statement), std::string_view(statement) == "SET @C2_3 = 'id'");
    }
}

}  // namespace
