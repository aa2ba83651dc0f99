// What a statement leaves in its tables, from the row images it logged in order: the last
// image of each row, and the rows it deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binlog/BinlogStatementRows.h"

namespace {

using ::testing::ElementsAre;

// An image as "column=value" pairs, e.g. "0=1 1=5".
CRowImage Row(const std::string& text) {
    // Each pair is split at its first '=': the number before it goes to Columns, the rest to
    // Values, so "0=1 1=5" gives Columns {0, 1} and Values {"1", "5"}. Empty text gives an image
    // without columns, and std::stoul throws on a pair that does not start with a number.
    CRowImage row;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(' ', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(from, end - from);
        const size_t eq = pair.find('=');
        row.Columns.push_back(static_cast<uint32_t>(std::stoul(pair.substr(0, eq))));
        // The value stays text: a NULL in a case is the four letters, compared like other values.
        row.Values.push_back(pair.substr(eq + 1));
        // After the last pair `end` is the size of the text, so this steps past it and ends the
        // loop.
        from = end + 1;
    }
    return row;
}

// The inverse of Row, for comparing images as text. Columns come in the order the image holds
// them, unsorted, so an expected string has to list them in that order too.
std::string Text(const CRowImage& row) {
    std::string out;
    for (size_t k = 0; k < row.Columns.size(); ++k)
        out += (k > 0 ? " " : "") + std::to_string(row.Columns[k]) + "=" + row.Values[k];
    return out;
}

// One change: 'w' written, 'u' updated (before and after), 'd' deleted; of table t unless
// `table` names another.
struct Change {
    char kind;
    // For 'u' this is the image before the change.
    std::string image;
    // Empty unless the kind is 'u'.
    std::string after;
    std::string table;
};
Change W(const std::string& image) {
    return {'w', image, "", "t"};
}
Change D(const std::string& image) {
    return {'d', image, "", "t"};
}
Change U(const std::string& before, const std::string& after, const std::string& table = "t") {
    return {'u', before, after, table};
}

struct Case {
    const char* what;
    std::vector<Change> changes;
    // Compared as a list, so the order counts: with three changes of row 1 around one of row 2,
    // row 2 comes first, because the last change of row 1 is later.
    std::vector<std::string> present;  // of table t
    std::vector<std::string> absent;
};

TEST(BinlogStatementRows, OnlyWhatTheStatementLeftIsLookedFor) {
    // With minimal images the expected row is put together from several changes: "0=1" to "1=5",
    // then "0=1" to "2=7", leaves "0=1 1=5 2=7", the key from the before image and the other
    // columns from both after images.
    const std::vector<Case> cases = {
        {"a row changed twice (full images)",
         {U("0=1 1=0", "0=1 1=1"), U("0=1 1=1", "0=1 1=2")},
         {"0=1 1=2"},
         {}},
        {"a row changed three times among others",
         {U("0=1 1=0", "0=1 1=1"), U("0=2 1=0", "0=2 1=1"), U("0=1 1=1", "0=1 1=2"),
          U("0=1 1=2", "0=1 1=3")},
         {"0=2 1=1", "0=1 1=3"},
         {}},
        {"minimal images: the key before, the changed columns after",
         {U("0=1", "1=5"), U("0=1", "2=7"), U("0=2", "1=9")},
         {"0=1 1=5 2=7", "0=2 1=9"},
         {}},
        {"inserted, then updated",
         {W("0=4 1=0 2=0"), U("0=4 1=0 2=0", "0=4 1=1 2=0")},
         {"0=4 1=1 2=0"},
         {}},
        {"updated, then deleted", {U("0=3 1=1", "0=3 1=0"), D("0=3 1=0")}, {}, {"0=3 1=0"}},
        {"inserted, then deleted", {W("0=5 1=0"), D("0=5 1=0")}, {}, {"0=5 1=0"}},
        {"deleted and written again (REPLACE)", {D("0=6 1=1"), W("0=6 1=1")}, {"0=6 1=1"}, {}},
        {"deleted and written again with other values (minimal image)",
         {D("0=6"), W("0=6 1=2")},
         {"0=6 1=2"},
         {}},
        {"a deleted row not written again keeps its absence",
         {D("0=6 1=1"), W("0=6 1=2")},
         {"0=6 1=2"},
         {"0=6 1=1"}},
        {"two identical rows of a keyless table, one changed",
         {W("0=a"), W("0=a"), U("0=a", "0=b")},
         {"0=a", "0=b"},
         {}},
        {"a NULL is a value like another",
         {U("0=1 1=NULL", "0=1 1=3"), U("0=1 1=3", "0=1 1=NULL")},
         {"0=1 1=NULL"},
         {}},
        {"other tables' rows are theirs",
         {U("0=1 1=0", "0=1 1=1", "other"), U("0=1 1=1", "0=1 1=2")},
         {"0=1 1=2"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so that no rows carry over from the one before.
        CStatementRows rows;
        for (const Change& change : c.changes) {
            if (change.kind == 'w')
                rows.Written("db", change.table, Row(change.image));
            else if (change.kind == 'u')
                rows.Updated("db", change.table, Row(change.image), Row(change.after));
            else
                rows.Deleted("db", change.table, Row(change.image));
        }
        std::vector<std::string> present, absent;
        for (const CStatementRows::CTable& table : rows.Left()) {
            // A case may change other tables as well, but its expected lists speak of t alone.
            if (table.Name != "t")
                continue;
            for (const CRowImage& row : table.Present)
                present.push_back(Text(row));
            for (const CRowImage& row : table.Absent)
                absent.push_back(Text(row));
        }
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(absent, c.absent);
    }
}

TEST(BinlogStatementRows, TablesComeInTheOrderOfTheirFirstChange) {
    CStatementRows rows;
    // The changes of the two tables alternate, yet the result is grouped by table, ev first
    // because it was changed first. The second update of summ starts from the image the first one
    // left, so the two count as one row.
    rows.Written("db", "ev", Row("0=1"));
    rows.Updated("db", "summ", Row("0=1 1=0"), Row("0=1 1=1"));
    rows.Written("db", "ev", Row("0=2"));
    rows.Updated("db", "summ", Row("0=1 1=1"), Row("0=1 1=2"));
    std::vector<std::string> left;
    for (const CStatementRows::CTable& table : rows.Left()) {
        for (const CRowImage& row : table.Present)
            left.push_back(table.Name + ": " + Text(row));
    }
    // ElementsAre checks number and order, so the intermediate image "0=1 1=1" of summ would fail
    // the test if it were still there.
    EXPECT_THAT(left, ElementsAre("ev: 0=1", "ev: 0=2", "summ: 0=1 1=2"));
}

}  // namespace
