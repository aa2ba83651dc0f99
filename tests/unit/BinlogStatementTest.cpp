#include "engine/binlog/BinlogStatement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Base64.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;

namespace {

std::string BytesOf(const std::string& statement) {
    std::string bytes;
    EXPECT_TRUE(DecodeBase64(statement.substr(8, statement.size() - 9), bytes));
    return bytes;
}

// `statement` with a line end after every 76 characters of its Base64, as other writers of
// BINLOG statements break it.
std::string WithLineEnds(const std::string& statement) {
    std::string text = statement.substr(0, 8);
    const std::string base64 = statement.substr(8, statement.size() - 9);
    for (size_t at = 0; at < base64.size(); at += 76)
        text += base64.substr(at, 76) + "\n";
    return text + "'";
}

// Which tables a BINLOG statement keeps is read from its events wherever they lie in its
// Base64 text (an event may start at any byte of a group of three), in statements that keep all,
// none or some of their tables, with and without line ends in the text; what is kept is the
// statement itself, nothing, or the kept maps and rows in their order.
TEST(BinlogStatement, KeepsTheEventsOfTheTablesKeptWhereverTheyLie) {
    // Rows of different lengths move the events after them to every place in a group.
    const std::string mapT = MakeTableMap(3, "db", "t", {3}, "", true);
    const std::string mapAudit = MakeTableMap(4, "log", "audit", {3, 3}, "", true);
    // Only their sizes matter here: the rows' bytes are never read.
    const std::string rowsT = MakeRows(30, 3, 1, std::string(5, '\x01'), true);
    const std::string rowsAudit = MakeRows(30, 4, 2, std::string(9, '\x02'), true);
    const std::string longRows = MakeRows(30, 3, 1, std::string(4005, '\x07'), true);
    const auto keepOnly = [](std::vector<std::string> names) {
        return [names](const std::string&, const std::string& table) {
            for (const std::string& name : names) {
                if (name == table)
                    return true;
            }
            return false;
        };
    };
    struct Case {
        const char* what;
        std::vector<std::string> events;
        std::vector<std::string> kept;  // tables kept
        // The bytes of the tables kept; "whole": the statement itself.
        std::string expected;
    };
    const std::string whole = "whole";
    const std::vector<Case> cases = {
        {"every table kept", {mapT, mapAudit, rowsT, rowsAudit, rowsT}, {"t", "audit"}, whole},
        {"no table kept", {mapT, mapAudit, rowsT, rowsAudit}, {}, ""},
        {"the second table kept",
         {mapT, mapAudit, rowsT, rowsAudit},
         {"audit"},
         mapAudit + rowsAudit},
        {"the first table kept",
         {mapT, mapAudit, rowsAudit, rowsT, rowsT},
         {"t"},
         mapT + rowsT + rowsT},
        {"a kept map with no rows of its own", {mapT, mapAudit, rowsAudit}, {"t"}, ""},
        {"long rows before a map", {mapAudit, mapT, longRows, rowsAudit}, {"t", "audit"}, whole},
        {"long rows of a table left out",
         {mapT, longRows, mapAudit, rowsAudit},
         {"audit"},
         mapAudit + rowsAudit},
    };
    for (const Case& c : cases) {
        for (int shift = 0; shift < 3; ++shift) {
            // An event of no table before them (an annotation, which stays) of 31, 32 or 33
            // bytes starts them at each place of a group of three.
            const std::string lead = MakeEvent(160, std::string(8 + shift, 'a'), true);
            std::vector<std::string_view> events = {lead};
            for (const std::string& e : c.events)
                events.push_back(e);
            const std::string statement = MakeBinlogStatement(events);
            for (const bool broken : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", shift " + std::to_string(shift) +
                             (broken ? ", with line ends" : ""));
                const std::string text = broken ? WithLineEnds(statement) : statement;
                std::string kept = "stale";
                const BinlogRowsKept rows = KeepBinlogStatementTables(text, keepOnly(c.kept), kept);
                if (c.expected == whole) {
                    EXPECT_EQ(rows, BinlogRowsKept::kAll);
                    EXPECT_EQ(kept, "");
                } else if (c.expected.empty()) {
                    EXPECT_EQ(rows, BinlogRowsKept::kNone);
                    EXPECT_EQ(kept, "");
                } else {
                    EXPECT_EQ(rows, BinlogRowsKept::kPart);
                    EXPECT_EQ(BytesOf(kept), lead + c.expected);  // an event of no table stays
                }
            }
        }
    }
}

// A statement whose events do not add up or whose events' headers are not Base64 cannot be read;
// one of no event at all keeps nothing, and is no fault.
TEST(BinlogStatement, AStatementThatCannotBeReadIsToldSo) {
    const std::string mapT = MakeTableMap(3, "db", "t", {3}, "", true);
    const std::string rowsT = MakeRows(30, 3, 1, std::string(5, '\x01'), true);
    std::string damaged = MakeBinlogStatement({mapT, rowsT});
    damaged[20] = '*';
    struct Case {
        const char* what;
        std::string statement;
        BinlogRowsKept rows;
    };
    const std::vector<Case> cases = {
        {"an event cut short", MakeBinlogStatement({mapT, rowsT.substr(0, rowsT.size() - 3)}),
         BinlogRowsKept::kUnreadable},
        {"a header not Base64", damaged, BinlogRowsKept::kUnreadable},
        {"no event", "BINLOG ''", BinlogRowsKept::kNone},
        {"no BINLOG statement", "SELECT 1", BinlogRowsKept::kUnreadable},
    };
    const auto all = [](const std::string&, const std::string&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string kept = "stale";
        EXPECT_EQ(KeepBinlogStatementTables(c.statement, all, kept), c.rows);
        EXPECT_EQ(kept, "");
    }
}

}  // namespace
