// Which statements of a fragment carry a LOAD DATA file: those are kept on the client, every
// other statement runs.
#include <gtest/gtest.h>

#include <string>

#include "engine/session/LoadDataFiles.h"

namespace {

using Taken = CLoadDataFiles::Taken;

TEST(LoadDataFiles, TakesOnlyTheStatementsThatCarryAFile) {
    struct Case {
        const char* statement;
        Taken taken;
    };
    const Case cases[] = {
        {"SET @BRISKLYN_LOAD_DATA_3 = 0x610A", Taken::kKept},
        {"SET @BRISKLYN_LOAD_DATA_3 = CONCAT(@BRISKLYN_LOAD_DATA_3, 0x62FF00)", Taken::kKept},
        {"SET @BRISKLYN_LOAD_DATA_3 = CONCAT(@BRISKLYN_LOAD_DATA_3, '');\r\n", Taken::kKept},
        {"SET @BRISKLYN_LOAD_DATA_3 = NULL", Taken::kRelease},
        // A block of another file than the one begun, or one not begun at all.
        {"SET @BRISKLYN_LOAD_DATA_4 = CONCAT(@BRISKLYN_LOAD_DATA_3, 0x61)", Taken::kNone},
        {"SET @BRISKLYN_LOAD_DATA_5 = CONCAT(@BRISKLYN_LOAD_DATA_5, 0x61)", Taken::kNone},
        // Not the converter's form: they run as they stand.
        {"SET @BRISKLYN_LOAD_DATA_3 = 0x610", Taken::kNone},
        {"SET @BRISKLYN_LOAD_DATA_3 = 0x6G", Taken::kNone},
        {"SET @BRISKLYN_LOAD_DATA_3 = 'a'", Taken::kNone},
        {"SET @BRISKLYN_LOAD_DATA_ = 0x61", Taken::kNone},
        {"SET @brisklyn_load_data_3 = 0x61", Taken::kNone},
        {"SET @BRISKLYN_LOAD_DATA_3x = 0x61", Taken::kNone},
        {"SET @sql = CONCAT(\"SHOW VARIABLES;\")", Taken::kNone},
        {"LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_3' INTO TABLE t", Taken::kNone},
    };
    CLoadDataFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(files.Take(c.statement), c.taken);
    }
}

}  // namespace
