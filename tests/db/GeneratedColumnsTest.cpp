// The full backup reads which columns are generated from SHOW FIELDS, a fragment's lookup from
// information_schema on the replaying server: both must read the Extra text alike, for the
// texts of every server family.
#include <gtest/gtest.h>

#include "engine/session/GeneratedColumns.h"
#include "support/BinlogReplay.h"
#include "support/TestServer.h"

TEST(GeneratedColumns, ProgramAndServerReadTheExtraTextAlike) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    const struct {
        const char* extra;
        bool generated;
    } cases[] = {
        {"VIRTUAL GENERATED", true},
        {"STORED GENERATED", true},
        {"VIRTUAL GENERATED INVISIBLE", true},  // MySQL 8
        {"VIRTUAL", true},                      // MariaDB before 10.2
        {"PERSISTENT", true},
        {"DEFAULT_GENERATED", false},  // MySQL 8: an expression default
        {"DEFAULT_GENERATED on update CURRENT_TIMESTAMP", false},
        {"on update current_timestamp()", false},
        {"auto_increment", false},
        {"INVISIBLE", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(IsGeneratedColumnExtra(c.extra), c.generated);
        EXPECT_EQ(binlogtest::QueryValue(session, "SELECT IF(" + GeneratedColumnCondition() +
                                                      ",1,0) FROM (SELECT '" + c.extra +
                                                      "' AS `extra`) AS `columns`"),
                  c.generated ? "1" : "0");
    }
}
