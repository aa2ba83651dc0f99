// The event parser alone: events captured from a server, read in their file's order, give what
// each says through the parser's accessors.
#include "engine/binlog/BinlogEventParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/binlog/BinlogFormat.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The pointer refers to the string's own storage, so the string has to outlive every use of it and
// stay unmodified; passing a temporary would leave the pointer dangling.
const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

TEST(BinlogEventParser, CapturedEventsGiveWhatTheySay) {
    using Check = std::function<void(const CBinlogEventParser&)>;
    // Checks are looked up by label while the events are read in file order, so the map's own
    // ordering has no effect on what the parser has seen when a check runs.
    const std::map<std::string, Check> cases = {
        {"head.0",
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.BinlogVersion(), 4);
             EXPECT_EQ(p.ChecksumAlgorithm(), binlog::kChecksumCrc32);
             EXPECT_THAT(p.ServerVersionText(), HasSubstr("MariaDB"));
         }},
        {"auto_increment.0",  // a GTID event that opens a transaction
         [](const CBinlogEventParser& p) {
             EXPECT_TRUE(p.GtidStartsTransaction());
             EXPECT_FALSE(p.GtidPreparesXa());
             EXPECT_TRUE(p.GtidXa().empty());
         }},
        {"auto_increment.1",
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.IntVarType(), binlog::kInsertId);
             EXPECT_EQ(p.IntVarValue(), "1");
         }},
        {"auto_increment.2",
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.Query(), "INSERT INTO t (v) VALUES ('ai')");
             EXPECT_EQ(p.QueryDatabase(), "cap");
             EXPECT_EQ(p.NamedDatabase(), "cap");
             EXPECT_EQ(p.QueryThreadId(), 142u);
             EXPECT_TRUE(p.Changes().AutoIncrement);
             EXPECT_THAT(p.Settings().AutoIncrement, ElementsAre("2", "1"));
         }},
        {"auto_increment.3", [](const CBinlogEventParser& p) { EXPECT_EQ(p.Xid(), 419u); }},
        {"rand.2",
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.RandSeed1(), "34995241");
             EXPECT_EQ(p.RandSeed2(), "738964100");
         }},
        {"row_insert.2",
         [](const CBinlogEventParser& p) {
             const CBinlogTableMap& map = p.LastTableMap();
             EXPECT_EQ(map.Database, "cap");
             EXPECT_EQ(map.Table, "types");
             EXPECT_EQ(map.Columns.size(), 27u);
             // Id 33 is the table id that the rows event row_insert.3 carries, so the map has to
             // be registered under it before that event is read.
             EXPECT_EQ(p.TableMaps().count(33), 1u);
         }},
        {"row_insert.3",  // the rows' post-header, the images after it
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.RowsTableId(), 33u);
             EXPECT_NE(p.RowsFlags() & binlog::kRowsFlagStatementEnd, 0);
             // The common header takes 19 bytes, the table id 6 and the flags 2, so after ReadBody
             // the cursor stands at 27, where the rest of the rows event begins.
             EXPECT_EQ(p.Cursor(), 19u + 6 + 2);
         }},
        {"xa.0",
         [](const CBinlogEventParser& p) {
             EXPECT_TRUE(p.GtidPreparesXa());
             EXPECT_FALSE(p.GtidCompletesXa());
             // The id is printed as two hex strings and a number: X'7831' is the bytes of "x1",
             // and the second part is empty. The checks on xa.5 and xa.6 expect the same text,
             // which ties the three events to one XA transaction.
             EXPECT_EQ(p.GtidXa(), "X'7831',X'',1");
         }},
        {"xa.5",
         [](const CBinlogEventParser& p) {
             EXPECT_EQ(p.PreparedXaId(), "X'7831',X'',1");
             EXPECT_FALSE(p.PreparedOnePhase());
         }},
        {"xa.6",
         [](const CBinlogEventParser& p) {
             EXPECT_FALSE(p.GtidStartsTransaction());
             EXPECT_TRUE(p.GtidCompletesXa());
             EXPECT_EQ(p.GtidXa(), "X'7831',X'',1");
         }},
    };
    // One parser reads the whole capture because later events lean on state from earlier ones,
    // such as the format description and the table maps.
    CBinlogEventParser p;
    size_t checked = 0;
    for (const CapturedEvent& e : LoadCaptured()) {
        if (e.file != "crc32")
            continue;
        ASSERT_EQ(p.Open(Bytes(e.bytes), e.bytes.size(), e.type, true), kBinlogParsed)
            << e.label << ": " << p.ErrorText();
        EXPECT_EQ(p.Type(), e.type) << e.label;
        // The body of every event is read, with or without a check, so the parser's state keeps up
        // with the file; the result is asserted only where a check exists.
        const int rc = p.ReadBody();
        if (const auto c = cases.find(e.label); c != cases.end()) {
            ASSERT_EQ(rc, kBinlogParsed) << e.label << ": " << p.ErrorText();
            SCOPED_TRACE(e.label);
            c->second(p);
            ++checked;
        }
        // A statement's rows end the maps they used, as the converter forgets them.
        if (binlog::IsRowsEventType(p.Type()) &&
            (p.RowsFlags() & binlog::kRowsFlagStatementEnd) != 0)
            p.ForgetTableMaps();
    }
    // A label that matches no captured event would otherwise go unnoticed: with 11 cases and one
    // label absent, checked ends at 10 and the test fails.
    EXPECT_EQ(checked, cases.size());
}

TEST(BinlogEventParser, DamagedEventsFailWithTheirReason) {
    const std::string fde = [] {
        for (const CapturedEvent& e : LoadCaptured()) {
            if (e.file == "crc32" && e.label == "head.0")
                return e.bytes;
        }
        return std::string();
    }();
    // An empty string here means that the label was not found in the capture, and the cases below
    // could not run without this event.
    ASSERT_FALSE(fde.empty());
    const std::string xid = [] {
        for (const CapturedEvent& e : LoadCaptured()) {
            if (e.file == "crc32" && e.label == "auto_increment.3")
                return e.bytes;
        }
        return std::string();
    }();
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"a flipped body byte",
         [](std::string e) {
             // The header fills bytes 0 to 18, so byte 20 is the second byte of the body. Header
             // and length stay intact, which leaves the checksum to reveal the change.
             e[20] ^= 1;
             return e;
         },
         "checksum mismatch"},
        {"a size field that differs",
         [](std::string e) {
             // Byte 9 is the lowest byte of the header's little-endian event size. Flipping its
             // last bit turns 31 into 30 while the buffer keeps its length. The checksum no longer
             // fits either, yet the size is the reason expected.
             e[9] ^= 1;
             return e;
         },
         "event size field"},
        {"shorter than a header", [](std::string e) { return e.substr(0, 12); },
         "shorter than its header"},
    };
    for (const Case& c : cases) {
        // Each case gets a new parser, so no error or state carries over, and opens the intact
        // format description first, as that event announces the checksum algorithm for those after
        // it.
        CBinlogEventParser p;
        ASSERT_EQ(p.Open(Bytes(fde), fde.size(), binlog::kFormatDescriptionEvent, true),
                  kBinlogParsed);
        // The damage works on a copy, so xid is whole again for the next case, and the named
        // result keeps the bytes alive while the parser reads them.
        const std::string damaged = c.damage(xid);
        EXPECT_EQ(p.Open(Bytes(damaged), damaged.size(), binlog::kXidEvent, true), kBinlogFailed)
            << c.name;
        EXPECT_THAT(p.ErrorText(), HasSubstr(c.reason)) << c.name;
    }
}
