// The event decoder against events captured from MariaDB 10.11 and hand-made events of the
// formats no server here writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/EngineOutput.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogFormat.h"
#include "support/BinlogEvents.h"
#include "support/RecordingSink.h"

using namespace binlogtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A client handle that is never connected: the conversion runs no statement on it.
struct Handle {
    Handle() : mysql(mysql_init(nullptr)) {}
    ~Handle() { mysql_close(mysql); }
    MYSQL* mysql;
};

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

struct Converted {
    int rc = 0;
    std::string error;
    std::vector<std::string> statements;
};

// Converts the captured events of one file in order and keeps each event's outcome by label.
std::map<std::string, Converted> ConvertCapturedFile(const std::string& file,
                                                     CBinlogDecoder& decoder) {
    Handle handle;
    std::map<std::string, Converted> out;
    for (const CapturedEvent& e : LoadCaptured()) {
        if (e.file != file)
            continue;
        Converted c;
        std::vector<uint32_t> lengths;
        c.rc = decoder.EventToSql(c.statements, lengths, handle.mysql, Bytes(e.bytes),
                                  static_cast<uint32_t>(e.bytes.size()));
        c.error = decoder.ErrorText();
        out[e.label] = c;
    }
    return out;
}

const CapturedEvent& Captured(const std::string& file, const std::string& label) {
    static const std::vector<CapturedEvent> events = LoadCaptured();
    for (const CapturedEvent& e : events) {
        if (e.file == file && e.label == label)
            return e;
    }
    static const CapturedEvent none;
    ADD_FAILURE() << "no captured event " << file << " " << label;
    return none;
}

int Parse(CBinlogDecoder& decoder, const std::string& event) {
    return decoder.ParseEvent(Bytes(event), static_cast<uint32_t>(event.size()),
                              static_cast<unsigned char>(event[4]));
}

}  // namespace

TEST(BinlogDecoder, FormatDescriptionAnnouncesTheChecksum) {
    CBinlogDecoder withCrc;
    ASSERT_EQ(Parse(withCrc, Captured("crc32", "head.0").bytes), kBinlogParsed)
        << withCrc.ErrorText();
    EXPECT_EQ(withCrc.Parser().BinlogVersion(), 4);
    EXPECT_EQ(withCrc.Parser().ChecksumAlgorithm(), binlog::kChecksumCrc32);
    EXPECT_THAT(withCrc.Parser().ServerVersionText(), HasSubstr("MariaDB"));

    CBinlogDecoder without;
    ASSERT_EQ(Parse(without, Captured("none", "head.0").bytes), kBinlogParsed)
        << without.ErrorText();
    EXPECT_EQ(without.Parser().ChecksumAlgorithm(), binlog::kChecksumOff);

    // Servers before checksums write no algorithm byte; MySQL 5.6.1+ does.
    CBinlogDecoder old;
    ASSERT_EQ(Parse(old, MakeFormatDescription("5.5.62-log", -1)), kBinlogParsed)
        << old.ErrorText();
    EXPECT_EQ(old.Parser().ChecksumAlgorithm(), binlog::kChecksumUndefined);
    CBinlogDecoder mysql57;
    ASSERT_EQ(Parse(mysql57, MakeFormatDescription("5.7.30-log", 1)), kBinlogParsed);
    EXPECT_EQ(mysql57.Parser().ChecksumAlgorithm(), binlog::kChecksumCrc32);

    // Shorter than the fixed part: 56 body bytes fail, 57 are enough for an old server.
    std::string shortest = MakeEvent(15, std::string(56, '\0'), false);
    EXPECT_EQ(Parse(old, shortest), kBinlogFailed);
    std::string body57(57, '\0');
    body57[0] = 4;
    body57[2] = '5';
    body57[56] = 19;
    EXPECT_EQ(Parse(old, MakeEvent(15, body57, false)), kBinlogParsed) << old.ErrorText();
    EXPECT_EQ(old.Parser().BinlogVersion(), 4);
}

TEST(BinlogDecoder, ChecksumIsVerifiedAndStripped) {
    Handle handle;
    const std::string& fde = Captured("crc32", "head.0").bytes;
    std::string query = Captured("crc32", "create_table.1").bytes;
    CBinlogDecoder decoder;
    ASSERT_EQ(Parse(decoder, fde), kBinlogParsed);
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    ASSERT_EQ(decoder.EventToSql(sql, lengths, handle.mysql, Bytes(query), query.size()), 0);
    // The statement ends where the checksum starts.
    EXPECT_THAT(sql.back(), ::testing::EndsWith("r DOUBLE)"));
    ASSERT_EQ(lengths.size(), sql.size());
    EXPECT_EQ(lengths.back(), sql.back().size());

    std::string flipped = query;
    flipped[flipped.size() - 10] ^= 0x01;
    EXPECT_EQ(decoder.EventToSql(sql, lengths, handle.mysql, Bytes(flipped), flipped.size()),
              kBinlogFailed);
    EXPECT_THAT(decoder.ErrorText(), HasSubstr("checksum"));

    // The same flip in a file without checksums goes unnoticed: nothing in the event tells.
    CBinlogDecoder none;
    ASSERT_EQ(Parse(none, Captured("none", "head.0").bytes), kBinlogParsed);
    std::string plain = Captured("none", "none_insert.2").bytes;
    plain[plain.size() - 3] ^= 0x01;
    EXPECT_EQ(none.EventToSql(sql, lengths, handle.mysql, Bytes(plain), plain.size()), 0);

    // A size field that differs from the length handed over.
    std::string resized = query;
    resized[9] ^= 0x01;
    EXPECT_EQ(decoder.EventToSql(sql, lengths, handle.mysql, Bytes(resized), resized.size()),
              kBinlogFailed);
}

// A logged statement that holds ";" (a compound CREATE PROCEDURE) runs from a script as one
// statement only between delimiters of its own; the event's other statements keep the line
// form, and a copy, which writes no terminators, gets every statement as it is.
TEST(BinlogDecoder, StatementsHoldingTheDelimiterGetDelimitersOfTheirOwn) {
    Handle handle;
    CBinlogDecoder decoder;
    ASSERT_EQ(Parse(decoder, Captured("none", "head.0").bytes), kBinlogParsed);
    const std::string body = "CREATE PROCEDURE p()\nBEGIN\r\n  SELECT 1;\nEND";
    const std::string xid = MakeEvent(binlog::kXidEvent, std::string(8, '\0'), false);
    struct Case {
        std::string event;
        bool framed;
    } cases[] = {
        {MakeQuery("d", body, false, std::string(5, '\0')), true},
        {xid, false},
        {MakeQuery("d", "INSERT INTO t VALUES ('a;b')", false, std::string(5, '\0')), true},
        {MakeQuery("d", "CREATE PROCEDURE q() SELECT 1", false, std::string(5, '\0')), false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        ASSERT_EQ(decoder.EventToSql(sql, lengths, handle.mysql, Bytes(c.event), c.event.size()),
                  kBinlogConverted)
            << decoder.ErrorText();
        EXPECT_EQ(decoder.OwnDelimiterStatements(),
                  c.framed ? std::vector<size_t>{sql.size() - 1} : std::vector<size_t>{});
    }

    const std::string event = MakeQuery("d", body, false, std::string(5, '\0'));
    for (const int32_t appendDelimiter : {1, 0}) {
        SCOPED_TRACE(appendDelimiter);
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        ASSERT_EQ(decoder.EventToSql(sql, lengths, handle.mysql, Bytes(event), event.size()),
                  kBinlogConverted);
        ASSERT_EQ(sql.back(), body);
        std::vector<std::string> expected;
        for (size_t i = 0; i + 1 < sql.size(); ++i)
            expected.push_back(sql[i] + (appendDelimiter != 0 ? ";\r\n" : "\r\n"));
        if (appendDelimiter != 0)
            expected.insert(expected.end(),
                            {"DELIMITER $$\r\n", body + "$$\r\n", "DELIMITER ;\r\n"});
        else
            expected.push_back(body + "\r\n");
        RecordingSink sink;
        CEngineOutput output;
        output.UseBackupSettings(&sink, appendDelimiter, CDumpAdvancedSettings{});
        EXPECT_EQ(output.EmitConverted(sql, decoder.OwnDelimiterStatements()), sql.size());
        EXPECT_EQ(sink.lines, expected);
    }
}

TEST(BinlogDecoder, QueryEventsReplaySessionSettingsOnlyWhenTheyChange) {
    CBinlogDecoder decoder;
    const auto out = ConvertCapturedFile("crc32", decoder);
    struct Case {
        const char* label;
        std::vector<std::string> expected;  // statements that must be among the event's
        std::vector<std::string> absent;    // texts no statement may contain
    };
    const Case cases[] = {
        // The first query event of a run: every setting it carries.
        {"setup.1",
         {"SET @@session.foreign_key_checks=1", "SET @@session.sql_auto_is_null=0",
          "SET @@session.unique_checks=1", "SET @@session.autocommit=1",
          "SET @@session.sql_mode=1411383296", "SET @@session.character_set_client=utf8",
          "SET @@session.collation_connection=utf8_general_ci",
          "SET @@session.collation_server=utf8mb4_general_ci", "CREATE DATABASE cap"},
         {"USE"}},
        // An identical one: only the time, the database and the statement.
        {"setup.3", {"CREATE DATABASE cap_latin1 CHARACTER SET latin1"}, {"@@session"}},
        {"auto_increment.2",
         {"USE `cap`", "SET @@session.auto_increment_increment=2",
          "SET @@session.auto_increment_offset=1"},
         {"foreign_key_checks"}},
        {"auto_increment.1", {"SET @@insert_id = 1"}, {}},
        {"lc_time_names.2", {"SET @@session.lc_time_names=4"}, {}},
        {"flags2.2",
         {"SET @@session.foreign_key_checks=0", "SET @@session.sql_auto_is_null=1",
          "SET @@session.unique_checks=0"},
         {}},
        {"sql_mode.2", {"SET @@session.sql_mode=4"}, {}},
        {"charset.2",
         {"SET @@session.character_set_client=latin1",
          "SET @@session.collation_connection=latin1_swedish_ci"},
         {}},
        {"hrnow.2", {"SET @@session.time_zone='SYSTEM'"}, {}},
        {"invoker.1", {"CREATE DEFINER=`brisklyn`@`%` PROCEDURE `p`()\nSELECT 1"}, {}},
        // No default database: no USE of a database that may be gone by then.
        {"no_database.2", {"INSERT INTO cap.t (v) VALUES ('nodb')"}, {"USE"}},
        {"rand.2", {"SET @@rand_seed1 =", "SET @@rand_seed2 ="}, {}},
        {"last_insert_id.1", {"SET @@last_insert_id = 0"}, {}},
        {"user_vars.11", {"COMMIT"}, {}},
        {"user_vars.2", {"START TRANSACTION"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(out.count(c.label));
        const Converted& got = out.at(c.label);
        ASSERT_EQ(got.rc, kBinlogConverted) << got.error;
        for (const std::string& want : c.expected) {
            bool found = false;
            for (const std::string& s : got.statements)
                found |= s.rfind(want, 0) == 0;
            EXPECT_TRUE(found) << want;
        }
        for (const std::string& not_wanted : c.absent) {
            for (const std::string& s : got.statements)
                EXPECT_THAT(s, Not(HasSubstr(not_wanted)));
        }
        if (Captured("crc32", c.label).type == binlog::kQueryEvent) {
            EXPECT_THAT(got.statements.front(), ::testing::StartsWith("SET TIMESTAMP = "));
        }
    }
    // Microseconds of the timestamp (MariaDB's status code 128).
    EXPECT_THAT(out.at("hrnow.2").statements.front(),
                ::testing::MatchesRegex("SET TIMESTAMP = [0-9]+\\.[0-9]{6}"));
}

TEST(BinlogDecoder, StatementKeepsItsNulBytes) {
    CBinlogDecoder decoder;
    const auto out = ConvertCapturedFile("crc32", decoder);
    const std::string& statement = out.at("statement_nul.2").statements.back();
    EXPECT_EQ(statement, std::string("INSERT INTO t (v) VALUES ('a\\0b')"));
    // A statement that holds a raw NUL byte is taken by the event's length.
    Handle handle;
    CBinlogDecoder plain;
    ASSERT_EQ(Parse(plain, MakeFormatDescription("5.5.62-log", -1)), kBinlogParsed);
    const std::string event = MakeQuery("d", std::string("SELECT 'a\0b'", 13), false);
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    ASSERT_EQ(plain.EventToSql(sql, lengths, handle.mysql, Bytes(event), event.size()), 0)
        << plain.ErrorText();
    EXPECT_EQ(sql.back(), std::string("SELECT 'a\0b'", 13));
    EXPECT_EQ(lengths.back(), 13u);
}

TEST(BinlogDecoder, UserVariablesOfEveryKind) {
    CBinlogDecoder decoder;
    const auto out = ConvertCapturedFile("crc32", decoder);
    const std::pair<const char*, const char*> cases[] = {
        {"user_vars.3", "SET @`s`:=_utf8mb4 0x68C3A96C6C6F COLLATE `utf8mb4_general_ci`"},
        {"user_vars.4", "SET @`r`:=1.5"},
        {"user_vars.5", "SET @`i`:=-5"},
        {"user_vars.6", "SET @`u`:=18446744073709551615"},
        {"user_vars.7", "SET @`d`:=12.345"},
        {"user_vars.8", "SET @`n`:=NULL"},
        {"user_vars.9", "SET @`e`:=_utf8 '' COLLATE `utf8_general_ci`"},
    };
    for (const auto& [label, expected] : cases) {
        ASSERT_EQ(out.at(label).rc, kBinlogConverted) << label << out.at(label).error;
        EXPECT_THAT(out.at(label).statements, ElementsAre(expected));
    }
    // A name with a backquote stays one identifier.
    Handle handle;
    CBinlogDecoder plain;
    ASSERT_EQ(Parse(plain, MakeFormatDescription("5.5.62-log", -1)), kBinlogParsed);
    const std::string event = MakeIntUserVar("a`b", 5, 63);
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    ASSERT_EQ(plain.EventToSql(sql, lengths, handle.mysql, Bytes(event), event.size()), 0);
    EXPECT_THAT(sql, ElementsAre("SET @`a``b`:=5"));
}

TEST(BinlogDecoder, TableMapOfEveryColumnType) {
    CBinlogDecoder decoder;
    const auto out = ConvertCapturedFile("crc32", decoder);
    ASSERT_EQ(out.at("row_insert.2").rc, kBinlogConverted) << out.at("row_insert.2").error;
    EXPECT_THAT(out.at("row_insert.2").statements, ElementsAre("USE `cap`"));
    // Replay the table map alone to look at what it kept.
    CBinlogDecoder d;
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    for (const char* label : {"head.0", "row_insert.2"}) {
        const std::string& e = Captured("crc32", label).bytes;
        ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
    }
    EXPECT_EQ(d.Database(), "cap");
    EXPECT_EQ(d.Table(), "types");
    using namespace binlog;
    EXPECT_THAT(
        d.ColumnTypes(),
        ElementsAre(kTypeTiny, kTypeShort, kTypeInt24, kTypeLong, kTypeLongLong, kTypeTiny,
                    kTypeFloat, kTypeDouble, kTypeNewDecimal, kTypeBit, kTypeDate, kTypeTime2,
                    kTypeDateTime2, kTypeTimestamp2, kTypeYear, kTypeString, kTypeString,
                    kTypeVarchar, kTypeString, kTypeVarchar, kTypeBlob, kTypeBlob, kTypeString,
                    kTypeString, kTypeGeometry, kTypeBlob, kTypeLong));
    struct Meta {
        size_t column;
        int type;
        uint32_t meta, meta2;
    };
    const Meta metas[] = {
        {6, kTypeFloat, 4, 0},       {7, kTypeDouble, 8, 0},   {8, kTypeNewDecimal, 10, 2},
        {9, kTypeBit, 2, 1},         {11, kTypeTime2, 3, 0},   {12, kTypeDateTime2, 6, 0},
        {13, kTypeTimestamp2, 2, 0}, {15, kTypeString, 10, 0}, {16, kTypeString, 1020, 0},
        {17, kTypeVarchar, 300, 0},  {18, kTypeString, 4, 0},  {20, kTypeBlob, 2, 0},
        {22, kTypeEnum, 1, 0},       {23, kTypeSet, 1, 0},     {24, kTypeGeometry, 4, 0},
        {25, kTypeBlob, 4, 0},
    };
    ASSERT_EQ(d.Rows().Columns().size(), 27u);
    for (const Meta& m : metas) {
        SCOPED_TRACE(m.column);
        EXPECT_EQ(d.Rows().Columns()[m.column].Type, m.type);
        EXPECT_EQ(d.Rows().Columns()[m.column].Meta, m.meta);
        EXPECT_EQ(d.Rows().Columns()[m.column].Meta2, m.meta2);
    }
}

TEST(BinlogDecoder, RowsEventsRefuseToRunOnWithAnUnknownOrShiftedTable) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    auto convert = [&](const std::string& e) {
        return d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size());
    };
    ASSERT_EQ(convert(MakeFormatDescription("5.5.62-log", -1)), 0);
    // A rows event whose table map was never seen.
    EXPECT_EQ(convert(MakeRows(23, 9, 1, std::string("\x00\x01\x00\x00\x00", 5), false)),
              kBinlogFailed);
    EXPECT_THAT(d.ErrorText(), HasSubstr("table map"));
    // A column type we do not know fails the table map instead of shifting the metadata.
    EXPECT_EQ(convert(MakeTableMap(9, "d", "t", {3, 200, 15}, std::string("\x0a\x00", 2), false)),
              kBinlogFailed);
    EXPECT_THAT(d.ErrorText(), HasSubstr("200"));
    // Metadata longer than the column types need.
    EXPECT_EQ(convert(MakeTableMap(9, "d", "t", {3, 15}, std::string("\x0a\x00\x01", 3), false)),
              kBinlogFailed);
    // A column count that differs from the table map's.
    ASSERT_EQ(convert(MakeTableMap(9, "d", "t", {3}, "", false)), 0);
    EXPECT_EQ(
        convert(MakeRows(23, 9, 2, std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x00", 9), false)),
        kBinlogFailed);
    // A rows event that ends after the table id and flags holds no rows.
    std::string empty;
    PutLE(empty, 9, 6);
    PutLE(empty, 1, 2);
    EXPECT_EQ(convert(MakeEvent(25, empty, false)), kBinlogConverted);
    EXPECT_TRUE(sql.empty());
}

// MySQL 5.6+ writes version-2 rows events: the version-1 layout with a block of extra data
// after the flags. They must give exactly the statements of their version-1 twins.
TEST(BinlogDecoder, VersionTwoRowsEventsConvertLikeVersionOne) {
    Handle handle;
    std::string row;
    row += '\0';  // null bitmap
    PutLE(row, 42, 4);
    row += "\x03xyz";
    std::string after;
    after += '\0';
    PutLE(after, 43, 4);
    after += "\x01q";
    auto convert = [&](int type, const std::string& rows, const std::string& extra) {
        CBinlogDecoder d;
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        std::vector<std::string> events = {
            MakeFormatDescription("5.7.30-log", 1),
            MakeTableMap(5, "db", "tb", {3, 15}, std::string("\x0a\x00", 2), true)};
        std::string event = MakeRows(type, 5, 2, rows, true);
        if (!extra.empty()) {
            // Replace the empty extra block (length 2) by one that holds `extra`.
            std::string block;
            PutLE(block, 2 + extra.size(), 2);
            event.replace(19 + 8, 2, block + extra);
            Reframe(event, true);
        }
        events.push_back(event);
        for (const std::string& e : events) {
            EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0)
                << d.ErrorText();
        }
        return sql;
    };
    const auto write1 = convert(23, row + row, "");
    EXPECT_THAT(write1, ::testing::Contains(
                            "SET @sql = CONCAT(\"INSERT INTO `db`.`tb` (`\", @C1, \"`,`\", "
                            "@C2, \"`) VALUE(\", "
                            "IF(@G1,'DEFAULT',\"42\"), \",\", IF(@G2,'DEFAULT',\"0x78797A\"), "
                            "\"),(\", IF(@G1,'DEFAULT',\"42\"), \",\", "
                            "IF(@G2,'DEFAULT',\"0x78797A\"), \");\")"));
    EXPECT_EQ(convert(30, row + row, ""), write1);
    EXPECT_EQ(convert(30, row + row, std::string("\x00\x01\x07", 3)), write1);
    const auto update1 = convert(24, row + after, "");
    EXPECT_THAT(update1, ::testing::Contains(HasSubstr("` = \", IF(@G1,'DEFAULT',\"43\"), \", `")));
    EXPECT_EQ(convert(31, row + after, ""), update1);
    const auto delete1 = convert(25, row, "");
    EXPECT_THAT(delete1, ::testing::Contains(HasSubstr("DELETE FROM `db`.`tb` WHERE")));
    EXPECT_EQ(convert(32, row, ""), delete1);
}

TEST(BinlogDecoder, SkipsOrRefusesTheEventsOfTodaysServers) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    auto convert = [&](const std::string& e) {
        return d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size());
    };
    ASSERT_EQ(convert(MakeFormatDescription("5.7.30-log", 1)), 0);
    struct Case {
        int type;
        uint16_t flags;
        int rc;
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        {29, 0x80, kBinlogConverted, ""},  // rows query
        {33, 0, kBinlogConverted, ""},     // MySQL GTID
        {34, 0, kBinlogConverted, ""},     // anonymous GTID
        {35, 0, kBinlogConverted, ""},     // previous GTIDs
        {160, 0, kBinlogConverted, ""},    // MariaDB annotate rows
        {161, 0, kBinlogConverted, ""},    // binlog checkpoint
        {163, 0, kBinlogConverted, ""},    // GTID list
        {164, 0, kBinlogConverted, ""},    // start encryption
        {99, 0x80, kBinlogConverted, ""},  // unknown but ignorable
        {99, 0, kBinlogCannotHold, "unknown event type 99"},
        {6, 0, kBinlogCannotHold, "LOAD DATA"},
        {26, 0, kBinlogCannotHold, "incident"},
        {38, 0, kBinlogFailed, "XA prepare event too short"},
        {39, 0, kBinlogCannotHold, "partial JSON"},
        {40, 0, kBinlogCannotHold, "compressed"},
        {165, 0, kBinlogFailed, "compressed"},  // damaged: no compressed statement follows
        {166, 0, kBinlogFailed, "compressed"},
        {20, 0, kBinlogCannotHold, "5.1 beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string body = c.type == 26 ? std::string("\x01\x00\x04lost", 7) : std::string(8, '\0');
        EXPECT_EQ(convert(MakeEvent(c.type, body, true, c.flags)), c.rc);
        EXPECT_TRUE(sql.empty());
        if (c.rc != kBinlogConverted) {
            EXPECT_THAT(d.ErrorText(), HasSubstr(c.reason));
        }
    }
    // The incident's message is passed on.
    convert(MakeEvent(26, std::string("\x01\x00\x04lost", 7), true));
    EXPECT_THAT(d.ErrorText(), HasSubstr("lost"));

    CBinlogDecoder decoder;
    const auto out = ConvertCapturedFile("crc32", decoder);
    // A MariaDB GTID event opens a transaction, unless it stands alone (DDL): with START
    // TRANSACTION, which means that whatever sql_mode the destination has (under ORACLE, BEGIN
    // opens a block).
    EXPECT_THAT(out.at("row_insert.0").statements, ElementsAre("START TRANSACTION"));
    EXPECT_TRUE(out.at("create_table.0").statements.empty());
    EXPECT_TRUE(out.at("row_insert.1").statements.empty());  // annotate rows
}

// A statement the source marked as reading its session (CONNECTION_ID(), temporary tables)
// runs under the source session's id, set where it changes; a logged BEGIN opens the
// transaction as START TRANSACTION does.
TEST(BinlogDecoder, QueriesThatReadTheirSessionRunAsTheSourcesSession) {
    Handle handle;
    CBinlogDecoder d;
    ASSERT_EQ(Parse(d, MakeFormatDescription("8.0.36", 1)), kBinlogParsed) << d.ErrorText();
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    const struct {
        const char* text;
        uint16_t flags;
        uint32_t thread;
        std::vector<std::string> tail;  // the last statements
    } cases[] = {
        {"INSERT INTO t VALUES (CONNECTION_ID())",
         binlog::kFlagThreadSpecific,
         7,
         {"SET @@session.pseudo_thread_id=7", "INSERT INTO t VALUES (CONNECTION_ID())"}},
        {"INSERT INTO t VALUES (CONNECTION_ID())",
         binlog::kFlagThreadSpecific,
         7,
         {"USE `d`", "INSERT INTO t VALUES (CONNECTION_ID())"}},
        {"INSERT INTO t VALUES (1)", 0, 8, {"USE `d`", "INSERT INTO t VALUES (1)"}},
        {"CREATE TEMPORARY TABLE tmp (a INT)",
         binlog::kFlagThreadSpecific,
         8,
         {"SET @@session.pseudo_thread_id=8", "CREATE TEMPORARY TABLE tmp (a INT)"}},
        {"BEGIN", 0, 8, {"USE `d`", "START TRANSACTION"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string e = MakeQuery("d", c.text, true, "", c.flags, c.thread);
        ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
        ASSERT_GE(sql.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(sql.end() - c.tail.size(), sql.end()), c.tail);
    }
}

// The fragment's own statements that name something (a USE, a user variable) are UTF-8 text:
// after a statement of a latin1 client they run under UTF-8 character sets, and the next
// latin1 statement gets its own again, although its client's did not change.
TEST(BinlogDecoder, OwnStatementsOfNonAsciiNamesRunUnderUtf8) {
    Handle handle;
    CBinlogDecoder d;
    ASSERT_EQ(Parse(d, MakeFormatDescription("5.5.62-log", -1)), kBinlogParsed) << d.ErrorText();
    std::string latin1;
    latin1 += char(4);
    for (int i = 0; i < 3; ++i)
        PutLE(latin1, 8, 2);  // latin1_swedish_ci
    std::vector<std::string> all;
    auto convert = [&](const std::string& e) {
        std::vector<std::string> sql;
        std::vector<uint32_t> lengths;
        ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()), 0) << d.ErrorText();
        all.insert(all.end(), sql.begin(), sql.end());
    };
    const std::string own =
        "SET @@session.character_set_client=utf8mb4, "
        "@@session.collation_connection=utf8mb4_general_ci";
    const std::string client = "SET @@session.character_set_client=latin1";
    ASSERT_NO_FATAL_FAILURE(
        convert(MakeQuery("d", "INSERT INTO t VALUES ('\xE9')", false, latin1)));
    ASSERT_NO_FATAL_FAILURE(convert(MakeIntUserVar("v\xC3\xA9", 5, 8)));
    ASSERT_NO_FATAL_FAILURE(
        convert(MakeQuery("d\xC3\xA9", "INSERT INTO t VALUES (@`v\xE9`)", false, latin1)));
    ASSERT_NO_FATAL_FAILURE(
        convert(MakeQuery("d", "INSERT INTO t VALUES ('\xEF')", false, latin1)));
    const auto at = [&](const std::string& s, size_t from = 0) {
        return std::find(all.begin() + static_cast<ptrdiff_t>(from), all.end(), s) - all.begin();
    };
    const size_t var = at("SET @`v\xC3\xA9`:=5");
    const size_t use = at("USE `d\xC3\xA9`");
    const size_t second = at("INSERT INTO t VALUES (@`v\xE9`)");
    ASSERT_LT(second, all.size());
    EXPECT_LT(at(client), at(own));  // the first statement's own first
    EXPECT_EQ(at(own) + 1, var);
    EXPECT_LT(var, use);
    EXPECT_LT(use, at(client, use));
    EXPECT_LT(at(client, use), second);
    // Nothing set the session's character sets in between: the third runs as it is.
    EXPECT_EQ(at(client, second), all.size());
    EXPECT_EQ(at(own, use), all.size());
}

TEST(BinlogDecoder, StatusVariablesOfOtherServers) {
    Handle handle;
    CBinlogDecoder d;
    ASSERT_EQ(Parse(d, MakeFormatDescription("8.0.36", 1)), kBinlogParsed) << d.ErrorText();
    CServerCollations collations;
    collations.Add({255, "utf8mb4", "utf8mb4_0900_ai_ci"});
    d.SetServerCollations(std::move(collations));
    auto query = [](const std::string& status) { return MakeQuery("d", "SELECT 1", true, status); };
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    // MySQL 8: updated databases, microseconds, collation 255, the codes 16 to 20.
    std::string status;
    status += char(12);
    status += char(2);
    status += std::string("d\0e\0", 4);
    status += char(13);
    PutLE(status, 123456, 3);
    status += char(4);
    PutLE(status, 255, 2);
    PutLE(status, 255, 2);
    PutLE(status, 255, 2);
    status += std::string("\x10\x01\x11", 3) + std::string(8, '\0');
    status += char(18);
    PutLE(status, 255, 2);
    status += std::string("\x13\x00\x14\x00", 4);
    const std::string e1 = query(status);
    ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e1), e1.size()), 0) << d.ErrorText();
    EXPECT_THAT(sql, ::testing::Contains("SET @@session.collation_connection=utf8mb4_0900_ai_ci"));
    EXPECT_EQ(sql.front().substr(sql.front().size() - 7), ".123456");
    EXPECT_EQ(sql.back(), "SELECT 1");
    // An unknown code ends the block: what follows it is skipped by the block's length.
    std::string unknown;
    unknown += char(1);
    PutLE(unknown, 4, 8);
    unknown += char(99);
    unknown += "whatever";
    const std::string e2 = query(unknown);
    ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e2), e2.size()), 0) << d.ErrorText();
    EXPECT_THAT(sql, ::testing::Contains("SET @@session.sql_mode=4"));
    EXPECT_EQ(sql.back(), "SELECT 1");
    // A known value that runs past the block fails.
    const std::string e3 = query(std::string("\x00\x01\x02", 3));
    EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e3), e3.size()), kBinlogFailed);
    // A collation id nobody knows fails with its number.
    std::string charset;
    charset += char(4);
    PutLE(charset, 999, 2);
    PutLE(charset, 8, 2);
    PutLE(charset, 8, 2);
    const std::string e4 = query(charset);
    EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e4), e4.size()), kBinlogFailed);
    EXPECT_THAT(d.ErrorText(), HasSubstr("999"));
}

TEST(BinlogDecoder, OldFormatsAndTheirHeaders) {
    CBinlogDecoder d;
    // A start event whose version field reads 1: later headers are 13 bytes long.
    std::string body(56, '\0');
    body[0] = 1;
    ASSERT_EQ(Parse(d, MakeEvent(1, body, false)), kBinlogParsed);
    EXPECT_EQ(d.Parser().BinlogVersion(), 1);
    std::string xid;  // 13-byte header and an 8-byte XID body
    PutLE(xid, 1331819101, 4);
    xid += char(16);
    PutLE(xid, 1, 4);
    PutLE(xid, 21, 4);
    PutLE(xid, 77, 8);
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    ASSERT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(xid), xid.size()), 0) << d.ErrorText();
    EXPECT_THAT(sql, ElementsAre("COMMIT"));
    EXPECT_EQ(d.Parser().Xid(), 77u);
    EXPECT_EQ(d.Parser().HeaderLength(), 13u);
    const std::string start = MakeEvent(1, body, false);
    EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(start), start.size()),
              kBinlogNothingToReplay)
        << d.ErrorText();
}

TEST(BinlogDecoder, TrackEventKeepsTableMapsButNotQueries) {
    CBinlogDecoder d;
    for (const char* label : {"head.0", "setup.1", "row_insert.2"}) {
        const std::string& e = Captured("crc32", label).bytes;
        ASSERT_EQ(d.TrackEvent(Bytes(e), e.size()), 0) << label << d.ErrorText();
    }
    EXPECT_EQ(d.Parser().Settings().Flags2Known, 0);  // the query event was not read
    EXPECT_EQ(d.Table(), "types");
    EXPECT_EQ(d.TrackEvent(Bytes(std::string("abcd")), 4), kBinlogFailed);
    // The rows event that follows can be converted with the tracked table map.
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    const std::string& rows = Captured("crc32", "row_insert.3").bytes;
    EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(rows), rows.size()), 0)
        << d.ErrorText();
    EXPECT_FALSE(d.Converting());
}

// Truncated variants of every captured event: the decoder never reads past the event (the
// sanitizers watch), and a shortened event is never taken for the whole one: it fails, or,
// where its tail is a list (a query's text, a rows event's rows), gives other statements than
// the whole event gave. "Cannot hold" says an event is whole and well formed, so only an event that
// is refused whole may be refused so shortened.
TEST(BinlogDecoder, TruncatedEventsFailWithoutReadingPastTheEnd) {
    const std::vector<CapturedEvent> events = LoadCaptured();
    ASSERT_FALSE(events.empty());
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    // A decoder that has read the file's format and, for a rows event, its table map.
    const auto decoderFor = [&](CBinlogDecoder& d, const CapturedEvent& e) {
        const std::string& fde = Captured(e.file, "head.0").bytes;
        ASSERT_EQ(Parse(d, fde), kBinlogParsed);
        if (e.type == 23 || e.type == 24 || e.type == 25) {
            const std::string prefix = e.label.substr(0, e.label.find('.'));
            for (const CapturedEvent& m : events) {
                if (m.type == 19 && m.label.rfind(prefix + ".", 0) == 0 && m.file == e.file)
                    d.EventToSql(sql, lengths, handle.mysql, Bytes(m.bytes), m.bytes.size());
            }
        }
    };
    int converted = 0;
    int failed = 0;
    for (const CapturedEvent& e : events) {
        if (e.type == 15)
            continue;
        CBinlogDecoder whole;
        decoderFor(whole, e);
        const int wholeRc =
            whole.EventToSql(sql, lengths, handle.mysql, Bytes(e.bytes), e.bytes.size());
        const std::vector<std::string> wholeSql = sql;
        // The tail of a MariaDB GTID event past its 13 bytes is optional, and so is a user
        // variable's last byte (its flags).
        const size_t checksum = e.file == "crc32" ? 4u : 0u;
        const size_t optionalFrom = e.type == 162  ? 19 + 13 + checksum
                                    : e.type == 14 ? e.bytes.size() - 1
                                                   : e.bytes.size();
        for (size_t cut = 1; cut < e.bytes.size(); ++cut) {
            CBinlogDecoder d;
            decoderFor(d, e);
            std::string truncated = e.bytes.substr(0, e.bytes.size() - cut);
            // An exact copy of the bytes in a buffer of their own size, so that ASan sees a
            // read past the end.
            Reframe(truncated, e.file == "crc32");
            std::vector<unsigned char> buffer(truncated.begin(), truncated.end());
            const int rc = d.EventToSql(sql, lengths, handle.mysql, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()));
            const std::string where = e.file + " " + e.label + " cut " + std::to_string(cut);
            if (rc == kBinlogFailed) {
                ++failed;
                continue;
            }
            if (truncated.size() >= optionalFrom)
                continue;  // still whole
            // A GTID event or a table map cannot lose a byte.
            EXPECT_NE(e.type, 19) << where << " gave " << rc;
            EXPECT_NE(e.type, 162) << where << " gave " << rc;
            if (rc == kBinlogCannotHold) {
                EXPECT_EQ(wholeRc, kBinlogCannotHold) << where << ": " << d.ErrorText();
                continue;
            }
            EXPECT_EQ(rc, kBinlogConverted) << where;
            // Events that replay as nothing may ignore their tail; one that gives statements
            // must not give the whole event's from less than its bytes.
            if (wholeRc == kBinlogConverted && !wholeSql.empty() && e.type != 16) {
                EXPECT_NE(sql, wholeSql) << where << " converted as the whole event";
                ++converted;
            }
        }
    }
    // Both outcomes were met: the cases above did not pass by being skipped.
    EXPECT_GT(failed, 0);
    EXPECT_GT(converted, 0);
}

// A bounded, deterministic mutation run over the captured and hand-made events.
TEST(BinlogDecoder, MutatedEventsNeverCrash) {
    std::vector<std::string> seeds;
    for (const CapturedEvent& e : LoadCaptured())
        seeds.push_back(e.bytes);
    ASSERT_FALSE(seeds.empty());
    seeds.push_back(MakeFormatDescription("5.7.30-log", 1));
    seeds.push_back(MakeTableMap(7, "d", "t", {3, 245, 17, 18, 19, 246, 16, 254},
                                 std::string("\x04\x03\x06\x02\x0a\x02\x02\x01\xf7\x01", 10),
                                 true));
    std::mt19937 random(20240501);
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    constexpr int kIterations = 300000;
    for (int i = 0; i < kIterations; ++i) {
        std::string e = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < edits && e.size() > 19; ++k) {
            switch (random() % 5) {
                case 0:
                    e[19 + random() % (e.size() - 19)] ^= static_cast<char>(1 << (random() % 8));
                    break;
                case 1:
                    e[19 + random() % (e.size() - 19)] = static_cast<char>(random());
                    break;
                case 2:
                    e.resize(19 + random() % (e.size() - 19));
                    break;
                case 3:
                    e.insert(19 + random() % (e.size() - 19), 1 + random() % 8,
                             static_cast<char>(random()));
                    break;
                case 4:
                    e[4] = static_cast<char>(random() % 3 == 0 ? random() : e[4]);
                    break;
            }
        }
        // Mostly keep the framing right so that the mutation reaches the event's body.
        if (random() % 8 != 0)
            Reframe(e, d.Parser().ChecksumAlgorithm() == binlog::kChecksumCrc32);
        std::vector<unsigned char> buffer(e.begin(), e.end());
        d.EventToSql(sql, lengths, handle.mysql, buffer.data(),
                     static_cast<uint32_t>(buffer.size()));
        // Start over from a known format now and then.
        if (random() % 64 == 0) {
            const std::string& fde = seeds.front();
            d.EventToSql(sql, lengths, handle.mysql, Bytes(fde), fde.size());
        }
    }
}

TEST(BinlogDecoder, PackedLengthsAndEventTime) {
    struct Case {
        std::string bytes;
        int rc;
        uint64_t value;
    };
    const Case cases[] = {
        {std::string("\xfa", 1), 0, 250},
        {std::string("\xfb", 1), 0, 0},  // the NULL marker
        {std::string("\xfc\x34\x12", 3), 0, 0x1234},
        {std::string("\xfd\x56\x34\x12", 4), 0, 0x123456},
        {std::string("\xfe\x08\x07\x06\x05\x04\x03\x02\x01", 9), 0, 0x0102030405060708},
        {std::string("\xff", 1), -1, 0},
        {std::string("\xfc\x34", 2), -1, 0},
        {std::string("\xfe\x01\x02\x03", 4), -1, 0},
        {std::string(), -1, 0},
    };
    for (const Case& c : cases) {
        CBinlogEventParser p;
        const std::string fde = MakeFormatDescription("5.5.62-log", -1);
        ASSERT_EQ(p.Open(Bytes(fde), fde.size(), binlog::kFormatDescriptionEvent, true),
                  kBinlogParsed);
        const std::string stop = MakeEvent(3, c.bytes, false);
        ASSERT_EQ(p.Open(Bytes(stop), stop.size(), binlog::kStopEvent, true), kBinlogParsed);
        ASSERT_EQ(p.ReadBody(), kBinlogParsed);
        ASSERT_EQ(p.Cursor(), 19u);  // the body starts after the header
        uint64_t value = 0;
        EXPECT_EQ(p.ReadPackedLength(value), c.rc) << testing::PrintToString(c.bytes);
        if (c.rc == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(p.Cursor(), stop.size());
        }
    }
    int64_t time = 0;
    const std::string event = MakeEvent(3, "", false, 0, 0xFFFFFFF0u);
    EXPECT_EQ(ReadEventTime(Bytes(event), event.size(), time), 0);
    EXPECT_EQ(time, 0xFFFFFFF0ll);
    EXPECT_EQ(ReadEventTime(Bytes(event), 3, time), -1);
}

namespace {

// The compressed form of `bytes` as MariaDB writes it (log_bin_compress): 0x80 | L, the length
// in L bytes big-endian, the zlib stream.
std::string Compressed(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string stream(size, '\0');
    compress(reinterpret_cast<Bytef*>(stream.data()), &size,
             reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
    stream.resize(size);
    const int lengthBytes = bytes.size() < 0x100 ? 1 : bytes.size() < 0x10000 ? 2 : 3;
    std::string out(1, static_cast<char>(0x80 | lengthBytes));
    PutBE(out, bytes.size(), lengthBytes);
    return out + stream;
}

// `plain` (an event without checksum whose last `tail` bytes are the part the server
// compresses) as the compressed event of `type`.
std::string CompressedEvent(int type, const std::string& plain, size_t tail, bool checksum) {
    const std::string body = plain.substr(19, plain.size() - 19 - tail);
    return MakeEvent(type, body + Compressed(plain.substr(plain.size() - tail)), checksum);
}

std::vector<std::string> ConvertAll(const std::vector<std::string>& events, int& rc,
                                    std::string& error) {
    Handle handle;
    CBinlogDecoder d;
    std::vector<std::string> all, sql;
    std::vector<uint32_t> lengths;
    rc = kBinlogConverted;
    for (const std::string& e : events) {
        rc = d.EventToSql(sql, lengths, handle.mysql, Bytes(e), static_cast<uint32_t>(e.size()));
        if (rc < 0) {
            error = d.ErrorText();
            break;
        }
        all.insert(all.end(), sql.begin(), sql.end());
    }
    return all;
}

}  // namespace

// A server with log_bin_compress writes a query event's statement and a rows event's rows
// compressed; each converts to exactly what its uncompressed form gives.
TEST(BinlogDecoder, CompressedEventsConvertAsTheirUncompressedForm) {
    // An INT and a VARCHAR(300) (2-byte lengths).
    std::string row;
    row += '\0';  // null bitmap
    PutLE(row, 42, 4);
    PutLE(row, 3, 2);
    row += "xyz";
    std::string after;
    after += '\0';
    PutLE(after, 43, 4);
    PutLE(after, 1, 2);
    after += "q";
    const std::string text = "INSERT INTO t VALUES ('" + std::string(300, 'c') + "')";
    struct Case {
        const char* what;
        int plainType, compressedType;
        std::string rows;  // empty: the query event
    };
    const Case cases[] = {
        {"query", 2, 165, ""},
        {"write rows", 23, 166, row + row},
        {"update rows", 24, 167, row + after},
        {"delete rows", 25, 168, row},
        {"write rows, version 2", 30, 169, row},
        {"update rows, version 2", 31, 170, row + after},
    };
    for (const Case& c : cases) {
        for (const bool checksum : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (checksum ? ", CRC32" : ""));
            std::vector<std::string> events = {
                MakeFormatDescription("10.11.19-MariaDB-log", checksum ? 1 : 0),
                MakeTableMap(5, "db", "tb", {3, 15}, std::string("\x2c\x01", 2), checksum)};
            const std::string plain = c.rows.empty() ? MakeQuery("db", text, false)
                                                     : MakeRows(c.plainType, 5, 2, c.rows, false);
            const size_t tail = c.rows.empty() ? text.size() : c.rows.size();
            std::string uncompressed = plain;
            if (checksum) {
                uncompressed += std::string(4, '\0');
                Reframe(uncompressed, true);
            }
            int rc = 0;
            std::string error;
            events.push_back(uncompressed);
            const std::vector<std::string> expected = ConvertAll(events, rc, error);
            ASSERT_EQ(rc, kBinlogConverted) << error;
            ASSERT_FALSE(expected.empty());
            events.back() = CompressedEvent(c.compressedType, plain, tail, checksum);
            EXPECT_EQ(ConvertAll(events, rc, error), expected);
            EXPECT_EQ(rc, kBinlogConverted) << error;

            // Damaged compressed data fails the event, whatever part is cut or changed.
            const std::string good = events.back();
            for (size_t cut = 20; cut < good.size(); ++cut) {
                events.back() = good.substr(0, cut);
                Reframe(events.back(), checksum);
                ConvertAll(events, rc, error);
                EXPECT_NE(rc, kBinlogConverted) << cut;
            }
            events.back() = good;
            events.back()[good.size() - (checksum ? 6 : 2)] ^= 0x55;  // inside the zlib stream
            Reframe(events.back(), checksum);
            ConvertAll(events, rc, error);
            EXPECT_EQ(rc, kBinlogFailed);
            EXPECT_THAT(error, HasSubstr("compressed"));
        }
    }
    // A compression other than zlib is not guessed at.
    const std::string plain = MakeQuery("db", text, false);
    std::string other = CompressedEvent(165, plain, text.size(), false);
    other[other.size() - (Compressed(text).size())] = static_cast<char>(0xA2);
    int rc = 0;
    std::string error;
    ConvertAll({MakeFormatDescription("10.11.19-MariaDB-log", 0), other}, rc, error);
    EXPECT_EQ(rc, kBinlogFailed);
    EXPECT_THAT(error, HasSubstr("unknown compression"));
}

// A prepared XA transaction's statements wait for its XA COMMIT and come out there whole, with
// what other sessions committed in between before them; a rolled back one gives nothing.
TEST(BinlogDecoder, XaTransactionsReplayWhereTheyCommit) {
    Handle handle;
    auto run = [&](CBinlogDecoder& d, const std::vector<std::string>& labels,
                   std::vector<std::string>* last = nullptr) {
        std::vector<std::string> all, sql;
        std::vector<uint32_t> lengths;
        for (const std::string& label : labels) {
            const std::string& e = Captured("crc32", label).bytes;
            EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()),
                      kBinlogConverted)
                << label << ": " << d.ErrorText();
            all.insert(all.end(), sql.begin(), sql.end());
        }
        if (last != nullptr)
            *last = sql;
        return all;
    };
    const std::vector<std::string> prepared = {"xa.0", "xa.1", "xa.2", "xa.3", "xa.4", "xa.5"};
    const std::vector<std::string> other = {"row_insert.0", "row_insert.1", "row_insert.2",
                                            "row_insert.3", "row_insert.4"};
    const std::string query = "time_zone.2";  // a statement of another transaction

    CBinlogDecoder d;
    run(d, {"head.0", "setup.0", "setup.1", query});
    std::vector<std::string> sql = run(d, prepared);
    EXPECT_THAT(sql, ::testing::IsEmpty());
    EXPECT_TRUE(d.HoldsPreparedXa());
    // Where the events end the transaction stays held: the stream ends well, naming it.
    EXPECT_EQ(d.FinishStream(), kBinlogConverted);
    EXPECT_THAT(d.HeldXaIds(), ::testing::ElementsAre("X'7831',X'',1"));
    // Another session's transaction committed meanwhile runs now.
    sql = run(d, other);
    ASSERT_FALSE(sql.empty());
    EXPECT_EQ(sql.front(), "START TRANSACTION");
    std::vector<std::string> commit;
    run(d, {"xa.6", "xa.7"}, &commit);
    EXPECT_FALSE(d.HoldsPreparedXa());
    EXPECT_EQ(d.FinishStream(), kBinlogConverted);
    ASSERT_FALSE(commit.empty());
    EXPECT_EQ(commit.front(), "XA START X'7831',X'',1");
    const auto at = [&](const std::string& s) {
        return std::find(commit.begin(), commit.end(), s) - commit.begin();
    };
    const auto insert =
        std::find_if(commit.begin(), commit.end(),
                     [](const std::string& s) {
                         return s.find("INSERT INTO `cap`.`t`") != std::string::npos;
                     }) -
        commit.begin();
    EXPECT_LT(insert, at("XA END X'7831',X'',1"));
    EXPECT_EQ(at("XA END X'7831',X'',1") + 1, at("XA PREPARE X'7831',X'',1"));
    EXPECT_EQ(commit.back(), "XA COMMIT X'7831',X'',1");
    // The held statements set up the session they need, and after them the XA COMMIT sets
    // up the source's again, although neither changed since the statement before.
    const auto charset = [&](ptrdiff_t from) {
        return std::find_if(commit.begin() + from, commit.end(),
                            [](const std::string& s) {
                                return s.rfind("SET @@session.character_set_client=", 0) == 0;
                            }) -
               commit.begin();
    };
    EXPECT_LT(charset(0), at("XA END X'7831',X'',1"));
    EXPECT_LT(charset(at("XA PREPARE X'7831',X'',1")), static_cast<ptrdiff_t>(commit.size()));
    std::vector<std::string> again;
    run(d, {query}, &again);
    EXPECT_THAT(again, Not(::testing::Contains(HasSubstr("SET @@session.character_set_client="))));

    // XA ROLLBACK: the transaction changed nothing.
    std::string rollback = MakeQuery("cap", "XA ROLLBACK X'7831',X'',1", false);
    rollback += std::string(4, '\0');
    Reframe(rollback, true);
    CBinlogDecoder r;
    run(r, {"head.0"});
    run(r, prepared);
    std::vector<uint32_t> lengths;
    run(r, {"xa.6"});
    EXPECT_EQ(r.EventToSql(sql, lengths, handle.mysql, Bytes(rollback), rollback.size()),
              kBinlogConverted)
        << r.ErrorText();
    EXPECT_THAT(sql, ::testing::IsEmpty());
    EXPECT_EQ(r.FinishStream(), kBinlogConverted);

    // The XA COMMIT of a transaction prepared before the events read: its changes are not
    // there to replay.
    CBinlogDecoder late;
    run(late, {"head.0", "xa.6"});
    const std::string& end = Captured("crc32", "xa.7").bytes;
    EXPECT_EQ(late.EventToSql(sql, lengths, handle.mysql, Bytes(end), end.size()),
              kBinlogCannotHold);
    EXPECT_THAT(late.ErrorText(), HasSubstr("XA COMMIT X'7831',X'',1"));
}

// A backup that goes on after one that held an XA transaction back reads the events again from
// where it began up to where the previous one stopped: the transaction is held again and
// nothing goes out there (the previous fragment has the rest), and its XA COMMIT after that
// point gives what a single reading gives. One that ended before that point was given by the
// previous fragment: it leaves nothing held and nothing out.
TEST(BinlogDecoder, ReadingAgainForAHeldXaTransactionGivesOnlyIt) {
    Handle handle;
    const std::vector<std::string> prepared = {"xa.0", "xa.1", "xa.2", "xa.3", "xa.4", "xa.5"};
    const std::vector<std::string> other = {"row_insert.0", "row_insert.1", "row_insert.2",
                                            "row_insert.3", "row_insert.4"};
    auto convert = [&](CBinlogDecoder& d, const std::vector<std::string>& labels) {
        std::vector<std::string> all, sql;
        std::vector<uint32_t> lengths;
        for (const std::string& label : labels) {
            const std::string& e = Captured("crc32", label).bytes;
            EXPECT_EQ(d.EventToSql(sql, lengths, handle.mysql, Bytes(e), e.size()),
                      kBinlogConverted)
                << label << ": " << d.ErrorText();
            all.insert(all.end(), sql.begin(), sql.end());
            while (d.MoreStatements()) {
                EXPECT_EQ(d.ContinueEvent(sql, lengths), kBinlogConverted) << d.ErrorText();
                all.insert(all.end(), sql.begin(), sql.end());
            }
        }
        return all;
    };
    auto catchUp = [&](CBinlogDecoder& d, const std::vector<std::string>& labels) {
        for (const std::string& label : labels) {
            const std::string& e = Captured("crc32", label).bytes;
            EXPECT_EQ(d.CatchUpEvent(handle.mysql, Bytes(e), e.size()), kBinlogConverted)
                << label << ": " << d.ErrorText();
        }
    };
    CBinlogDecoder once;
    convert(once, {"head.0", "setup.0", "setup.1"});
    convert(once, prepared);
    convert(once, other);
    const std::vector<std::string> expected = convert(once, {"xa.6", "xa.7"});
    ASSERT_FALSE(expected.empty());

    CBinlogDecoder again;
    convert(again, {"head.0"});
    catchUp(again, {"setup.0", "setup.1"});
    catchUp(again, prepared);
    catchUp(again, other);
    EXPECT_THAT(again.HeldXaIds(), ::testing::ElementsAre("X'7831',X'',1"));
    again.EndCatchUp();
    EXPECT_EQ(convert(again, {"xa.6", "xa.7"}), expected);
    EXPECT_THAT(again.HeldXaIds(), ::testing::IsEmpty());

    CBinlogDecoder ended;
    convert(ended, {"head.0"});
    catchUp(ended, prepared);
    catchUp(ended, {"xa.6", "xa.7"});
    ended.EndCatchUp();
    EXPECT_THAT(ended.HeldXaIds(), ::testing::IsEmpty());
    EXPECT_EQ(ended.FinishStream(), kBinlogConverted);
}

// LOAD DATA logged as a statement: the loaded file's blocks travel as assignments of a user
// variable named after the file, and the statement loads it as a LOCAL INFILE of that name.
TEST(BinlogDecoder, LoadDataCarriesTheLoadedFile) {
    Handle handle;
    CBinlogDecoder d;
    const auto out = ConvertCapturedFile("crc32", d);
    EXPECT_THAT(out.at("load_data.1").statements,
                ElementsAre("SET @BRISKLYN_LOAD_DATA_1 = 0x370A380A"));
    const std::vector<std::string>& load = out.at("load_data.2").statements;
    ASSERT_GE(load.size(), 2u);
    EXPECT_THAT(load[load.size() - 2],
                ::testing::StartsWith("LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_1' IGNORE INTO "
                                      "TABLE `t2` FIELDS TERMINATED BY '\\t'"));
    EXPECT_EQ(load.back(), "SET @BRISKLYN_LOAD_DATA_1 = NULL");

    // Hand-made: blocks after the first, what duplicates do, a statement that did not run.
    auto block = [](int type, uint32_t file, const std::string& bytes) {
        std::string body;
        PutLE(body, file, 4);
        return MakeEvent(type, body + bytes, false);
    };
    auto execute = [](uint32_t file, const std::string& text, uint32_t start, uint32_t end,
                      int duplicates) {
        std::string plain = MakeQuery("db", text, false);
        std::string extra;
        PutLE(extra, file, 4);
        PutLE(extra, start, 4);
        PutLE(extra, end, 4);
        extra += static_cast<char>(duplicates);
        plain.insert(19 + 13, extra);
        plain[4] = 18;
        Reframe(plain, false);
        return plain;
    };
    const std::string text =
        "LOAD DATA INFILE '/x/y.csv' REPLACE INTO TABLE t FIELDS "
        "TERMINATED BY ';'";
    const uint32_t start = 9, end = static_cast<uint32_t>(text.find(" TABLE"));
    struct Case {
        int duplicates;
        const char* statement;
    };
    const Case cases[] = {
        {0, "LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_7' INTO TABLE t FIELDS TERMINATED BY ';'"},
        {1,
         "LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_7' IGNORE INTO TABLE t FIELDS "
         "TERMINATED BY ';'"},
        {2,
         "LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_7' REPLACE INTO TABLE t FIELDS "
         "TERMINATED BY ';'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duplicates);
        int rc = 0;
        std::string error;
        const std::vector<std::string> sql = ConvertAll(
            {MakeFormatDescription("10.11.19-MariaDB-log", 0), block(17, 7, "1;a\n"),
             block(9, 7, ""), block(9, 7, std::string("2;\0\xff\n", 5)),
             execute(7, text, start, end, c.duplicates), block(17, 8, "x"), block(11, 8, "")},
            rc, error);
        ASSERT_EQ(rc, kBinlogConverted) << error;
        ASSERT_GE(sql.size(), 7u);
        EXPECT_EQ(sql[0], "SET @BRISKLYN_LOAD_DATA_7 = 0x313B610A");
        EXPECT_EQ(sql[1], "SET @BRISKLYN_LOAD_DATA_7 = CONCAT(@BRISKLYN_LOAD_DATA_7, '')");
        EXPECT_EQ(sql[2],
                  "SET @BRISKLYN_LOAD_DATA_7 = CONCAT(@BRISKLYN_LOAD_DATA_7, 0x323B00FF0A)");
        EXPECT_THAT(sql, ::testing::Contains(c.statement));
        EXPECT_EQ(sql[sql.size() - 3], "SET @BRISKLYN_LOAD_DATA_7 = NULL");
        EXPECT_EQ(sql[sql.size() - 2], "SET @BRISKLYN_LOAD_DATA_8 = 0x78");
        EXPECT_EQ(sql.back(), "SET @BRISKLYN_LOAD_DATA_8 = NULL");
    }
    // A file name that lies outside the statement is damage.
    int rc = 0;
    std::string error;
    ConvertAll({MakeFormatDescription("10.11.19-MariaDB-log", 0),
                execute(7, text, start, static_cast<uint32_t>(text.size() + 1), 0)},
               rc, error);
    EXPECT_EQ(rc, kBinlogFailed);
}
