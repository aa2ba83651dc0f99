// The grouping of UPDATE and DELETE rows into statements over many rows: which rows may be
// grouped at all, and where the rows held go out before a row that cannot go with them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogBulkRows.h"
#include "engine/binlog/BinlogEventParser.h"
#include "engine/session/FragmentStatements.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;

namespace {

// Feeds hand-made UPDATE and DELETE row events of one two-column table to the bulk grouper and
// checks how it splits them into statements. Images parses the event bytes and decodes the rows; a
// test wraps the result in a CBulkRowsEvent, asks Fits whether it may be grouped, and passes it to
// Add. Add writes out held rows when a new one cannot join them, and Flush writes the rest. Groups
// then reduces the statements to short entries such as "UPDATE 3".
constexpr int kUpdateRows = 24;
constexpr int kDeleteRows = 25;

// db.t's key: its first column, the only unique one.
const CBinlogTableKeys kKeyed{true, {0}, {{0}}};

// A row image of db.t's two INT columns, neither NULL.
std::string Row(uint32_t a, uint32_t b) {
    // One zero byte is the NULL bitmap for both columns, and each value follows as four
    // little-endian bytes, so Row(1, 5) is 01 00 00 00 05 00 00 00 after that byte.
    std::string out(1, '\0');
    PutLE(out, a, 4);
    PutLE(out, b, 4);
    return out;
}

// The images of rows events of db.t, read as the converter reads them.
class Images {
  public:
    // The order matters: the format description tells the parser how to read later events, and the
    // table map must be known before a rows event of table 3 can be decoded.
    Images() {
        Parse(MakeFormatDescription("5.5.62-log", -1));
        Parse(MakeTableMap(3, "db", "t", {3, 3}, "", false));
        table_.Database = "db";
        table_.Table = "t";
        table_.ColumnTypes = {3, 3};
    }
    // Reads an update (each row's before and after image) or delete event of `rows`.
    const CBinlogRowDecoder& Read(int type, const std::string& rows) {
        // Table id 3 must match the table map from the constructor, because the column lookup
        // below uses at(3), which throws if that id is missing.
        const std::string event = MakeRows(type, 3, 2, rows, false);
        Parse(event);
        EXPECT_EQ(
            images_.Read(parser_.Event(), parser_.Cursor(), parser_.Length(),
                         parser_.TableMaps().at(3).Columns, type == kUpdateRows, "", "db", "t"),
            0)
            << images_.ErrorText();
        // This is the same decoder on every call, so the next Read replaces these rows. Hand them
        // to Add or Fits first.
        return images_;
    }
    const CBinlogCurrentTable& Table() const { return table_; }

  private:
    void Parse(const std::string& event) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(event.data());
        // Byte 4 of the common header, after the 4-byte timestamp, is the event type. A failed
        // ASSERT leaves only Parse, not its caller.
        ASSERT_EQ(parser_.Open(bytes, static_cast<uint32_t>(event.size()), bytes[4], true),
                  kBinlogParsed);
        ASSERT_EQ(parser_.ReadBody(), kBinlogParsed) << parser_.ErrorText();
    }

    CBinlogEventParser parser_;
    CBinlogRowDecoder images_;
    CBinlogCurrentTable table_;
};

// The statements over many rows among `statements`, each as its kind and its number of rows
// (read from the check that follows it), in order.
std::vector<std::string> Groups(const std::vector<std::string>& statements) {
    std::vector<std::string> groups;
    for (const std::string& s : statements) {
        // Keeps only statements that begin with the row-count check; the grouped statements
        // themselves are passed over.
        if (s.rfind(kFragmentRowCountCheck, 0) != 0)
            continue;
        const size_t kind = kFragmentRowCountCheck.size();
        // 17 is the length of the phrase searched for, so this index lands on the first digit of
        // the row count, which runs to the next space.
        const size_t rows = s.find("did not find its ") + 17;
        groups.push_back(s.substr(kind, s.find(' ', kind) - kind) + " " +
                         s.substr(rows, s.find(' ', rows) - rows));
    }
    return groups;
}

}  // namespace

// Rows may share a statement only if their order within it cannot matter. A row whose old or new
// key meets a key already used by the held rows therefore starts a new group.
TEST(BinlogBulkRows, ARowThatCannotGoWithTheRowsBeforeItSendsThemOutFirst) {
    struct Event {
        int type;
        std::string rows;
        char quote = '"';
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> groups;  // after the last Flush
    };
    // Update rows come as pairs of before and after images. In the third case, 1 becomes 3 and
    // then 2 becomes 1: the second row needs the key that the first gave up, so they go out as two
    // statements.
    const Case cases[] = {
        {"rows of different keys go together",
         {{kUpdateRows, Row(1, 5) + Row(1, 6) + Row(2, 5) + Row(2, 7)},
          {kUpdateRows, Row(3, 5) + Row(3, 8)}},
         {"UPDATE 3"}},
        {"a row changed again",
         {{kUpdateRows, Row(1, 5) + Row(1, 6) + Row(2, 5) + Row(2, 6) + Row(1, 6) + Row(1, 7)}},
         {"UPDATE 2", "UPDATE 1"}},
        {"a row taking the key an earlier row had",
         {{kUpdateRows, Row(1, 5) + Row(3, 5) + Row(2, 5) + Row(1, 5)}},
         {"UPDATE 1", "UPDATE 1"}},
        {"a row found by the key an earlier row took",
         {{kUpdateRows, Row(1, 5) + Row(2, 5)}, {kUpdateRows, Row(2, 5) + Row(3, 5)}},
         {"UPDATE 1", "UPDATE 1"}},
        {"deletes of different rows go together",
         {{kDeleteRows, Row(1, 5) + Row(2, 5)}, {kDeleteRows, Row(3, 5)}},
         {"DELETE 3"}},
        {"rows of another kind",
         {{kUpdateRows, Row(1, 5) + Row(1, 6)}, {kDeleteRows, Row(2, 5)}},
         {"UPDATE 1", "DELETE 1"}},
        {"rows assembled in another quote",
         {{kDeleteRows, Row(1, 5)}, {kDeleteRows, Row(2, 5), '\''}},
         {"DELETE 1", "DELETE 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogBulkRows bulk;
        Images images;
        std::vector<std::string> statements;
        for (const Event& e : c.events) {
            const bool update = e.type == kUpdateRows;
            const CBulkRowsEvent event{images.Read(e.type, e.rows), images.Table(), update, e.quote,
                                       &kKeyed};
            // An update here assigns both columns, key included, which lets the cases move a row
            // to another key. A delete assigns nothing.
            const std::vector<uint32_t> assigned =
                update ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{};
            // Each event has to fit on its own, so any split seen below comes from Add and not
            // from a refusal here.
            ASSERT_TRUE(bulk.Fits(event, assigned, false, false));
            bulk.Add(event, assigned, statements);
        }
        // Add keeps the newest group back, so rows are still held after the last event and the
        // final entry of groups appears only with Flush.
        EXPECT_TRUE(bulk.Holds());
        bulk.Flush(statements);
        EXPECT_FALSE(bulk.Holds());
        EXPECT_EQ(Groups(statements), c.groups);
    }
}

// Asks Fits alone, with one condition changed at a time from a first case that is accepted.
TEST(BinlogBulkRows, OnlyRowsFoundByAKeyTheImageHoldsAreGrouped) {
    struct Case {
        const char* name;
        CBinlogTableKeys keys;
        std::vector<uint32_t> assigned;
        bool versioned;
        bool statementEnds;
        bool rowsHeld;  // an earlier event's rows are held
        std::string rows;
        bool fits;
    };
    // Both update column 1 and leave the key in column 0 as it was, matching the {1} that most
    // cases assign.
    const std::string two = Row(1, 5) + Row(1, 6) + Row(2, 5) + Row(2, 6);
    const std::string one = Row(1, 5) + Row(1, 6);
    const CBinlogTableKeys keyed = kKeyed;
    // A single row is refused only when its statement ends there and nothing is held, as it would
    // then be a group of one. In the last case the key is column 2, while the image has only
    // columns 0 and 1.
    const Case cases[] = {
        {"rows of a keyed table", keyed, {1}, false, true, false, two, true},
        {"a statement of one row", keyed, {1}, false, true, false, one, false},
        {"one row of a statement of more events", keyed, {1}, false, false, false, one, true},
        {"the last row of a statement whose rows are held",
         keyed,
         {1},
         false,
         true,
         true,
         one,
         true},
        {"an update that assigns nothing", keyed, {}, false, true, false, two, false},
        {"a system-versioned table", keyed, {1}, true, true, false, two, false},
        {"a table whose keys are not known", {}, {1}, false, true, false, two, false},
        {"a key the image does not hold", {true, {2}, {{2}}}, {1}, false, true, false, two, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinlogBulkRows bulk;
        Images images;
        std::vector<std::string> statements;
        // Key 7 differs from the key 1 of the event under test, so the held row does not clash
        // with it. Add must come before the next Read, which reuses the decoder.
        if (c.rowsHeld) {
            const CBulkRowsEvent earlier{images.Read(kUpdateRows, Row(7, 5) + Row(7, 6)),
                                         images.Table(), true, '"', &c.keys};
            bulk.Add(earlier, {1}, statements);
        }
        const CBulkRowsEvent event{images.Read(kUpdateRows, c.rows), images.Table(), true, '"',
                                   &c.keys};
        EXPECT_EQ(bulk.Fits(event, c.assigned, c.versioned, c.statementEnds), c.fits);
    }
}
