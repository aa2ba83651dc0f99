// When the source's definition of a table describes the rows a rows event logged of it: older
// than the event (or of its second, the change that made it shown before), with the logged
// columns, their types and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogTableTrust.h"
#include "support/BinlogSourceAnswers.h"

using namespace binlog;
using binlogtest::Defined;

namespace {

constexpr int64_t kEvent = 1700000000;

}  // namespace

TEST(BinlogTableTrust, ADefinitionDescribesRowsOfItsOwnTimeAndColumns) {
    struct Case {
        const char* name;
        CBinlogTableDefinition definition;
        std::vector<int32_t> logged;
        std::vector<std::string> names;  // the table map's, where it has them
        bool changeShown;                // the log showed a change of the table in kEvent's second
        int64_t rangeEnd;
        bool describes;
    };
    const std::vector<int32_t> intAndText = {kTypeLong, kTypeVarchar};
    CBinlogTableDefinition hidden = Defined(kEvent - 1, {"int", "varchar"});
    hidden.Versioned = true;
    hidden.HiddenPeriods = 2;
    hidden.HiddenHashes = 1;
    const std::vector<int32_t> withHidden = {kTypeLong, kTypeVarchar, kTypeTimestamp2,
                                             kTypeTimestamp2, kTypeLongLong};
    const Case cases[] = {
        {"older than the rows",
         Defined(kEvent - 1, {"int", "varchar"}),
         intAndText,
         {},
         false,
         kEvent + 5,
         true},
        {"made after the rows",
         Defined(kEvent + 1, {"int", "varchar"}),
         intAndText,
         {},
         false,
         kEvent + 5,
         false},
        {"of the rows' second, its change not in the log",
         Defined(kEvent, {"int", "varchar"}),
         intAndText,
         {},
         false,
         kEvent + 5,
         false},
        {"of the rows' second, its change in the log before them",
         Defined(kEvent, {"int", "varchar"}),
         intAndText,
         {},
         true,
         kEvent + 5,
         true},
        {"of the rows' second, which is the range's last",
         Defined(kEvent, {"int", "varchar"}),
         intAndText,
         {},
         true,
         kEvent,
         false},
        {"not known", CBinlogTableDefinition(), intAndText, {}, false, kEvent + 5, false},
        {"a column fewer than the log",
         Defined(kEvent - 1, {"int"}),
         intAndText,
         {},
         false,
         kEvent + 5,
         false},
        {"another type",
         Defined(kEvent - 1, {"int", "int"}),
         intAndText,
         {},
         false,
         kEvent + 5,
         false},
        {"the old layout of a temporal type",
         Defined(kEvent - 1, {"datetime"}),
         {kTypeDateTime},
         {},
         false,
         kEvent + 5,
         true},
        {"a type we do not know",
         Defined(kEvent - 1, {"vector"}),
         {kTypeLong},
         {},
         false,
         kEvent + 5,
         false},
        {"the logged names",
         Defined(kEvent - 1, {"int", "varchar"}),
         intAndText,
         {"C1", "c2"},
         false,
         kEvent + 5,
         true},
        {"other names than the logged",
         Defined(kEvent - 1, {"int", "varchar"}),
         intAndText,
         {"c2", "c1"},
         false,
         kEvent + 5,
         false},
        {"hidden periods and a hash after the listed columns",
         hidden,
         withHidden,
         {},
         false,
         kEvent + 5,
         true},
        {"hidden columns of other types",
         hidden,
         {kTypeLong, kTypeVarchar, kTypeLongLong, kTypeTimestamp2, kTypeTimestamp2},
         {},
         false,
         kEvent + 5,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogTableTrust trust;
        trust.SetRangeEnd(c.rangeEnd);
        if (c.changeShown) {
            EXPECT_TRUE(trust.NoteChange("db", "t", kEvent));
        }
        EXPECT_EQ(trust.Describes("db", "t", kEvent, c.definition, c.logged, c.names), c.describes);
    }
}

// A change of a table the log shows after rows that went out grouped by the keys of the
// source's definition: the keys were of that change or a later one, not of the rows.
TEST(BinlogTableTrust, AChangeAfterRowsGroupedByTheSourcesKeysIsReported) {
    CBinlogTableTrust trust;
    EXPECT_TRUE(trust.NoteChange("db", "t", kEvent - 1));  // before any rows
    trust.NoteKeysRelied("db", "t");
    EXPECT_TRUE(trust.NoteChange("db", "other", kEvent));
    EXPECT_FALSE(trust.NoteChange("db", "t", kEvent));
    // The rows after it start again.
    EXPECT_TRUE(trust.NoteChange("db", "t", kEvent));

    trust.NoteKeysRelied("db", "t");
    EXPECT_TRUE(trust.NoteChangeOfAll("other_db", kEvent + 1));
    EXPECT_FALSE(trust.NoteChangeOfAll("db", kEvent + 1));
    trust.NoteKeysRelied("db", "t");
    EXPECT_FALSE(trust.NoteChangeOfAll("", kEvent + 2));  // a change whose tables are unknown
}
