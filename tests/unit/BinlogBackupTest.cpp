// The rules a binary-log backup is built on, without a server: transaction groups in a
// stream, rotate notices, file names and positions, and the task's time model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/binlog/BinlogBackup.h"
#include "engine/binlog/BinlogBackupGroups.h"
#include "support/BinlogEvents.h"

namespace {

using namespace binlogtest;

// Checks the rules of a binary-log backup against event bytes held in memory: splitting a stream
// into transaction groups, reading a rotate event, splitting and ordering file positions, and
// turning the task's clock into UTC. The small builders make events whose type, flags or query
// text decide the outcome, and Trace runs a list of them through a tracker and returns one letter
// per event. The tracker keeps its state between Feed calls, so events must go in stream order.
// The time test changes the process-wide TZ variable and puts it back at its end.
std::string Query(const std::string& text, bool checksum, const std::string& db = "d") {
    return MakeQuery(db, text, checksum, std::string(5, '\0'));  // status: flags2 0
}

// Builds a 19-byte body in which only the flags byte varies, since it decides how the group ends
// in the cases below: with 0x01 the next statement closes it, while with 0x00 or 0x0C it stays
// open until a COMMIT or an XID.
std::string MariaGtid(uint8_t flags, bool checksum) {
    std::string body;
    PutLE(body, 42, 8);
    PutLE(body, 0, 4);
    body += static_cast<char>(flags);
    body += std::string(6, '\0');
    return MakeEvent(162, body, checksum);
}

// The body is filler, so this suits events that the tracker can place by their type alone. No
// expected trace may depend on what the body says.
std::string Simple(int type, size_t bodyBytes, bool checksum) {
    return MakeEvent(type, std::string(bodyBytes, '\x01'), checksum);
}

// The row's length is passed because a plain literal would stop at its leading zero byte and give
// an empty row. The statement-end flag closes a group only if no GTID or BEGIN opened it.
std::string Rows(bool statementEnd, bool checksum) {
    return MakeRows(23, 5, 1, std::string("\x00\x01", 2), checksum, statementEnd ? 1 : 0);
}

// One letter per event: "." outside groups, "S" first event, "-" inside, "E" last, "B" both.
std::string Trace(const std::vector<std::string>& events, bool checksum,
                  CBinlogGroupTracker& tracker) {
    // The tracker belongs to the caller, so a group left open by one call would carry over into
    // the next call with the same tracker.
    std::string out;
    for (const std::string& e : events) {
        const auto s = tracker.Feed(reinterpret_cast<const unsigned char*>(e.data()),
                                    static_cast<uint32_t>(e.size()), checksum);
        // Membership is tested first, so an event outside prints "." whatever its other two fields
        // hold. The test for both must precede the single ones, or a one-event group would print
        // "S".
        out += !s.Member ? '.' : (s.Starts && s.Ends) ? 'B' : s.Starts ? 'S' : s.Ends ? 'E' : '-';
    }
    return out;
}

TEST(BinlogGroups, HandMadeStreamsOfEachServerKind) {
    for (const bool crc : {false, true}) {
        const std::string fd = MakeFormatDescription("8.0.36", crc ? 1 : 0);
        // In "S-EB", for example, two variable events open and continue a group, the INSERT they
        // belong to ends it, and the DROP after it is a whole group by itself.
        struct Case {
            const char* name;
            std::vector<std::string> events;
            const char* trace;
        } cases[] = {
            {"MySQL GTID transaction",
             {fd, Simple(35, 8, crc), Simple(33, 42, crc), Query("BEGIN", crc),
              MakeTableMap(5, "d", "t", {3}, "", crc), Rows(true, crc), Simple(16, 8, crc)},
             "..S---E"},
            {"MySQL anonymous GTID and DDL",
             {Simple(34, 42, crc), Query("CREATE TABLE t (a INT)", crc), Simple(27, 8, crc)},
             "SE."},
            {"MySQL 5.5 statement transaction with variables",
             {Query("BEGIN", crc), Simple(5, 9, crc), Query("INSERT INTO t VALUES (NULL)", crc),
              Query("COMMIT", crc)},
             "S--E"},
            {"statement without BEGIN, variables in front",
             {Simple(14, 10, crc), Simple(13, 16, crc), Query("INSERT INTO t VALUES (RAND())", crc),
              Query("DROP TABLE u", crc)},
             "S-EB"},
            {"rows without BEGIN up to the statement end",
             {MakeTableMap(5, "d", "t", {3}, "", crc), Rows(false, crc), Rows(true, crc)},
             "S-E"},
            {"savepoint rollback stays inside",
             {Query("BEGIN", crc), Query("SAVEPOINT a", crc), Query("ROLLBACK TO a", crc),
              Query("ROLLBACK", crc)},
             "S--E"},
            {"lower-case and padded control statements",
             {Query(" begin ", crc), Query("commit;", crc)},
             "SE"},
            {"MariaDB standalone GTID",
             {Simple(163, 10, crc), Simple(161, 20, crc), MariaGtid(0x01, crc),
              Query("CREATE TABLE t (a INT)", crc)},
             "..SE"},
            {"MariaDB transaction ended by XID",
             {MariaGtid(0x0C, crc), Simple(160, 20, crc), MakeTableMap(5, "d", "t", {3}, "", crc),
              Rows(true, crc), Simple(16, 8, crc), Simple(161, 20, crc)},
             "S---E."},
            {"MariaDB non-transactional group ended by COMMIT",
             {MariaGtid(0x00, crc), Query("INSERT INTO m VALUES (1)", crc), Query("COMMIT", crc)},
             "S-E"},
            {"a lone XID", {Simple(16, 8, crc)}, "B"},
        };
        for (const Case& c : cases) {
            // A fresh tracker per case keeps a wrong trace in one case from spoiling the next.
            CBinlogGroupTracker tracker;
            EXPECT_EQ(Trace(c.events, crc, tracker), c.trace) << c.name << (crc ? " crc" : "");
            EXPECT_FALSE(tracker.InGroup()) << c.name;
        }
    }
}

// Uses the GTID events as the reference: in these files a group starts at each GTID and nowhere
// else.
TEST(BinlogGroups, CapturedMariaDbFilesSplitAtEveryGtid) {
    const std::vector<CapturedEvent> events = LoadCaptured();
    ASSERT_FALSE(events.empty());
    CBinlogGroupTracker tracker;
    std::string file;
    int groups = 0;
    for (const CapturedEvent& e : events) {
        // The check comes before Reset, which would otherwise hide a group left open at the end of
        // a file. On the first event it looks at a tracker that has been fed nothing.
        if (e.file != file) {
            EXPECT_FALSE(tracker.InGroup()) << "file " << file << " ends inside a group";
            file = e.file;
            tracker.Reset();
        }
        const bool gtid = e.type == 162;
        // This has to be asked before Feed, because feeding the GTID opens a new group and the
        // state of the previous one is lost.
        if (gtid) {
            EXPECT_FALSE(tracker.InGroup()) << e.label << ": previous group still open";
        }
        // The checksum setting comes from the capture's name: only events of the file "crc32" are
        // fed as checksummed.
        const auto step = tracker.Feed(reinterpret_cast<const unsigned char*>(e.bytes.data()),
                                       static_cast<uint32_t>(e.bytes.size()), file == "crc32");
        // Equality works both ways: a GTID that starts no group fails, and so does any other event
        // that starts one.
        EXPECT_EQ(step.Starts, gtid) << e.label;
        if (e.type == 15 || e.type == 163 || e.type == 161) {
            EXPECT_FALSE(step.Member) << e.label;
        }
        groups += step.Starts ? 1 : 0;
    }
    // The check in the loop runs only when the file changes, so the last file needs its own.
    EXPECT_FALSE(tracker.InGroup());
    // Guards against a capture so small that the loop would prove little.
    EXPECT_GT(groups, 30);
}

TEST(BinlogGroups, ShortEventsLieOutside) {
    CBinlogGroupTracker tracker;
    // Ten bytes do not even fill the 19-byte common event header.
    const std::string cut = Query("BEGIN", false).substr(0, 10);
    EXPECT_EQ(Trace({cut}, false, tracker), ".");
    // A query cut inside its post-header is a statement of its own, not a BEGIN.
    std::string q = Query("BEGIN", false).substr(0, 25);
    // The cut keeps the 19 header bytes and 6 of the query's 13 post-header bytes, so the type can
    // be read but the text "BEGIN" cannot.
    Reframe(q, false);
    // Uses the same tracker again, which works because the event before it opened no group.
    EXPECT_EQ(Trace({q}, false, tracker), "B");
}

// A rotate body is an 8-byte position followed by a name that runs to the end without a
// terminator. ReadRotateEvent is not told about checksums, yet both forms must give the same name,
// with no checksum bytes stuck to it.
TEST(BinlogRotate, NameAndPositionWithAndWithoutChecksum) {
    for (const bool crc : {false, true}) {
        std::string body;
        PutLE(body, 4, 8);
        body += "host.example-bin.000002";
        const std::string e = MakeEvent(4, body, crc, 0x20, 0);
        CBinlogPosition next;
        ASSERT_TRUE(ReadRotateEvent(reinterpret_cast<const unsigned char*>(e.data()),
                                    static_cast<uint32_t>(e.size()), next));
        EXPECT_EQ(next.File, "host.example-bin.000002");
        EXPECT_EQ(next.Position, 4u);
    }
    // Eight bytes hold the position and leave nothing for the name, which must be refused.
    const std::string empty = MakeEvent(4, std::string(8, '\0'), false);
    CBinlogPosition next;
    EXPECT_FALSE(ReadRotateEvent(reinterpret_cast<const unsigned char*>(empty.data()),
                                 static_cast<uint32_t>(empty.size()), next));
    // A well-formed event of another type must be refused too.
    const std::string query = Query("x", false);
    EXPECT_FALSE(ReadRotateEvent(reinterpret_cast<const unsigned char*>(query.data()),
                                 static_cast<uint32_t>(query.size()), next));
}

TEST(BinlogPositions, FileNamesSplitAtTheLastDot) {
    // The suffix must be digits to its end, so "mixed.12x" fails, and it may be longer than six
    // digits. Earlier dots stay in the base.
    struct Case {
        const char* name;
        bool ok;
        const char* base;
        uint64_t number;
    } cases[] = {
        {"mysql-bin.000012", true, "mysql-bin", 12},
        {"db1.example.com-bin.000007", true, "db1.example.com-bin", 7},
        {"log.1000000", true, "log", 1000000},
        {"nodot", false, "", 0},
        {"trailing.", false, "", 0},
        {"mixed.12x", false, "", 0},
        {"null", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string base;
        uint64_t number = 0;
        EXPECT_EQ(SplitBinlogFileName(c.name, base, number), c.ok) << c.name;
        // The outputs are compared only on success; what they hold after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(base, c.base) << c.name;
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

// The number is compared as a number: as text, "log.999999" would sort after "log.1000000". The
// offset counts only within one file, so 900 in file 9 still comes before 4 in file 10.
TEST(BinlogPositions, OrderByFileNumberThenOffset) {
    struct Case {
        CBinlogPosition a, b;
        int order;
    } cases[] = {
        {{"a.b-bin.000009", 900}, {"a.b-bin.000010", 4}, -1},
        {{"log.999999", 10}, {"log.1000000", 4}, -1},
        {{"log.000003", 500}, {"log.000003", 500}, 0},
        {{"log.000003", 501}, {"log.000003", 500}, 1},
        {{"log.000004", 4}, {"log.000003", 9000}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareBinlogPositions(c.a, c.b), c.order) << c.a.File << " " << c.b.File;
        // Swapping the arguments must flip the sign, and the result must be exactly -1, 0 or 1.
        EXPECT_EQ(CompareBinlogPositions(c.b, c.a), -c.order) << c.a.File << " " << c.b.File;
    }
}

// The task's time: the server's wall clock at a whole-hour offset, read back by mktime in
// this computer's zone. The conversion must give the true time whatever the zone.
TEST(BinlogTime, ServerTimesOfTheTaskModelBecomeTrueTimes) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    const std::string old = saved != nullptr ? saved : "";
    // POSIX zone strings count west as positive, so "<+03>-3" is three hours ahead of UTC. The
    // half-hour zones drop their minutes, and CET keeps 1 in summer as well.
    struct Case {
        const char* zone;
        int32_t hours;  // GetTimeZoneHours in that zone
    } cases[] = {
        {"UTC0", 0},
        {"<+03>-3", 3},
        {"IST-5:30", 5},
        {"<-0330>3:30", -3},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1},
        {"<+08>-8", 8},
    };
    // A winter and a summer instant (2024-01-15 12:00:00 and 2024-07-15 12:00:00 UTC).
    const int64_t instants[] = {1705320000, 1721044800};
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        for (const int64_t instant : instants) {
            // What GetServerNow(hours) gives: NOW() at +hours, parsed as local time.
            const time_t wall = static_cast<time_t>(instant + int64_t{c.hours} * 3600);
            struct tm broken {};
            gmtime_r(&wall, &broken);
            // gmtime_r sets this field to 0, which would make mktime read a summer time as
            // standard time. With -1, mktime applies the zone's own rules.
            broken.tm_isdst = -1;
            const int64_t taskTime = static_cast<int64_t>(mktime(&broken));
            // For IST, noon UTC becomes a wall time of 17:00, which mktime reads as 11:30 UTC, so
            // the conversion must add back 1800 seconds. For CET in July, 13:00 is read as 11:00
            // UTC, 3600 seconds short.
            EXPECT_EQ(ServerTimeToUtc(taskTime, c.hours), instant) << c.zone;
        }
    }
    // An unset TZ differs from an empty one, so it is removed rather than set to "". The loop uses
    // EXPECT, not ASSERT, so a failure still reaches this point.
    if (saved != nullptr)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
