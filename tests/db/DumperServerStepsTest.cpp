// Object lists, lock and snapshot steps, server time and the dump head/tail on the shared
// test server. Steps that change global server state run in the db_slow group on a private
// server instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Events = std::vector<std::pair<int, std::string>>;

// A function that returns a value cannot use a fatal assertion, so a failed query is recorded and
// the test goes on with whatever text v holds.
std::string Value(CMySQLSession& s, const std::string& sql) {
    std::string v;
    EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
    return v;
}

void Exec(CMySQLSession& s, const std::string& sql) {
    ASSERT_EQ(s.Execute(sql), kSessionOk) << sql;
}

// Checks the type and the selection state of each entry on the way and returns the names sorted,
// so the tests do not depend on the order in which the server lists them.
std::vector<std::string> Names(const CDatabaseObjectList& list, int32_t type) {
    std::vector<std::string> names;
    for (const CDatabaseObjectItem& o : list) {
        EXPECT_EQ(o.Type, type) << o.Name;
        EXPECT_EQ(o.SelectState, kSelectAll);
        names.push_back(o.Name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Drops the named databases when the test ends.
struct Databases {
    // The session is held by reference, so it has to be declared before this guard. Locals are
    // destroyed in reverse order, which lets the drops run while the session is still open, also
    // when a fatal assertion leaves the test early.
    CMySQLSession& s;
    std::vector<std::string> names;
    ~Databases() {
        for (const std::string& n : names)
            s.Execute("DROP DATABASE IF EXISTS `" + n + "`");
    }
};

// Two databases whose names differ in the case of one letter must not see each other's routines
// and events, and each object must land in the list of its kind. The server has to treat database
// names as case-sensitive for this.
TEST(DumperObjectLists, ListsEveryKindByItsRealType) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string base = testserver::UniqueDatabaseName();
    const std::string upper = base + "_Shop";
    const std::string lower = base + "_shop";
    Databases cleanup{s, {upper, lower}};
    for (const std::string& db : {upper, lower}) {
        Exec(s, "DROP DATABASE IF EXISTS `" + db + "`");
        Exec(s, "CREATE DATABASE `" + db + "`");
    }
    ASSERT_EQ(s.SelectDatabase(upper), kDatabaseSelected);
    Exec(s, "CREATE TABLE items (id INT PRIMARY KEY, v INT)");
    // Server listings mark a view by the word VIEW in the comment column. A table with that word
    // as its own comment must still count as a table.
    Exec(s, "CREATE TABLE looks_like_view (a INT) COMMENT 'view'");
    Exec(s, "CREATE VIEW item_view AS SELECT id FROM items");
    Exec(s, "CREATE TABLE gone (a INT)");
    Exec(s, "CREATE VIEW broken_view AS SELECT a FROM gone");
    // The view now refers to a missing table. It can no longer be read, yet it has to appear among
    // the views.
    Exec(s, "DROP TABLE gone");
    Exec(s, "CREATE TRIGGER items_bi BEFORE INSERT ON items FOR EACH ROW SET NEW.v = 1");
    Exec(s, "CREATE PROCEDURE upper_proc() SELECT 1");
    Exec(s, "CREATE FUNCTION shared_name() RETURNS INT RETURN 1");
    Exec(s, "CREATE EVENT upper_event ON SCHEDULE EVERY 1 DAY DO SELECT 1");
    Exec(s, "CREATE SEQUENCE item_seq");
    // The other database, whose name differs only in letter case, has routines and events of
    // its own, one with the same name.
    ASSERT_EQ(s.SelectDatabase(lower), kDatabaseSelected);
    Exec(s, "CREATE PROCEDURE lower_proc() SELECT 1");
    Exec(s, "CREATE FUNCTION shared_name() RETURNS INT RETURN 2");
    Exec(s, "CREATE EVENT lower_event ON SCHEDULE EVERY 1 DAY DO SELECT 1");

    CDatabaseItem item;
    ASSERT_EQ(s.ListObjects(item, upper), kSessionOk);
    // ElementsAre wants exactly these names, so an extra entry fails as well. The sequence is
    // expected among the tables, and the dropped table is absent.
    EXPECT_THAT(Names(item.arrTableList, kObjectTable),
                ElementsAre("item_seq", "items", "looks_like_view"));
    EXPECT_THAT(Names(item.arrViewList, kObjectView), ElementsAre("broken_view", "item_view"));
    EXPECT_THAT(Names(item.arrTriggerList, kObjectTrigger), ElementsAre("items_bi"));
    EXPECT_THAT(Names(item.arrStoredProcedures, kObjectProcedure), ElementsAre("upper_proc"));
    EXPECT_THAT(Names(item.arrFunctions, kObjectFunction), ElementsAre("shared_name"));
    EXPECT_THAT(Names(item.arrEvents, kObjectEvent), ElementsAre("upper_event"));

    CDatabaseItem other;
    ASSERT_EQ(s.Dumper.ListObjects(other, lower), 0);
    // The second database has no tables, so any entry here would have come from the first.
    EXPECT_TRUE(other.arrTableList.empty());
    EXPECT_THAT(Names(other.arrStoredProcedures, kObjectProcedure), ElementsAre("lower_proc"));
    EXPECT_THAT(Names(other.arrFunctions, kObjectFunction), ElementsAre("shared_name"));
    EXPECT_THAT(Names(other.arrEvents, kObjectEvent), ElementsAre("lower_event"));

    // A database that cannot be selected leaves the item as it was.
    CDatabaseItem untouched = item;
    // The item is a filled copy, so a listing that cleared it before failing would show in the
    // comparison.
    EXPECT_NE(s.ListObjects(untouched, base + "_missing"), kSessionOk);
    EXPECT_EQ(untouched, item);

    std::vector<std::string> databases;
    ASSERT_EQ(s.Dumper.ListDatabases(databases), 0);
    // The server is shared and may hold other databases, so the test asks that its two are
    // included and not that the lists are equal.
    EXPECT_THAT(databases, ::testing::IsSupersetOf({upper, lower}));

    std::vector<CDatabaseItem> items;
    s.Dumper.ListDatabaseItems(items);
    int found = 0;
    for (const CDatabaseItem& i : items) {
        if (i.Name == upper) {
            ++found;
            EXPECT_EQ(i.arrViewList, item.arrViewList);
            EXPECT_EQ(i.arrEvents, item.arrEvents);
        }
    }
    // Names are compared with their case, so the sibling database does not count. The value 1
    // rules out both a missing and a doubled entry.
    EXPECT_EQ(found, 1);
}

TEST(DumperObjectLists, EmptyDatabaseGivesEmptyLists) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    Databases cleanup{s, {db}};
    Exec(s, "DROP DATABASE IF EXISTS " + db);
    Exec(s, "CREATE DATABASE " + db);
    CDatabaseItem item;
    item.arrTableList.push_back(CDatabaseObjectItem{});  // stale entries are replaced
    ASSERT_EQ(s.ListObjects(item, db), kSessionOk);
    EXPECT_EQ(item, CDatabaseItem{});
}

// Sets the session's zone and reads the offset back in seconds and in whole hours. The hours are
// cut toward zero: -03:30 is -12600 seconds, or -3.5 hours, and gives -3, not -4.
TEST(DumperServerTime, OffsetOfTheSessionTimeZone) {
    struct Case {
        const char* zone;
        int32_t seconds;
        int32_t hours;
    };
    const Case cases[] = {
        {"+05:30", 19800, 5}, {"-08:00", -28800, -8}, {"-03:30", -12600, -3},
        {"+00:00", 0, 0},     {"+13:00", 46800, 13},
    };
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        Exec(s, std::string("SET time_zone='") + c.zone + "'");
        // Both start at 1, a value that no case expects, so the +00:00 case shows that 0 was
        // really written.
        int32_t seconds = 1;
        int32_t hours = 1;
        EXPECT_EQ(s.Dumper.GetServerTimeZoneSeconds(seconds), 0);
        EXPECT_EQ(s.Dumper.GetServerTimeZone(hours), 0);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(hours, c.hours);
    }
}

// The wall-clock time at UTC offset `hours`, read as this computer's local time.
int64_t ExpectedNow(int32_t hours) {
    // Shifting by the offset and splitting with gmtime_r gives the clock reading at that offset;
    // mktime then reads it as local time. With 12:00 UTC, offset 8 and a computer at UTC+1, the
    // reading is 20:00 and the result is 19:00 UTC, seven hours after the real time.
    const std::time_t shifted = std::time(nullptr) + hours * 3600;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    // A negative value leaves it to mktime to find out whether daylight saving applies. The 0 from
    // gmtime_r would claim that it does not.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(DumperServerTime, ServerNowInAGivenOffset) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    Exec(s, "SET time_zone='+02:00'");
    // Includes -12 and 13, the outermost offsets that are accepted; the loop below takes the next
    // value on each side.
    for (int32_t hours : {-12, -5, 0, 8, 13}) {
        SCOPED_TRACE(hours);
        int64_t t = 0;
        ASSERT_EQ(s.Dumper.GetServerNow(hours, t), 0);
        // The server's clock and this computer's are read one after the other, so a difference of
        // up to five seconds is allowed.
        EXPECT_NEAR(static_cast<double>(t), static_cast<double>(ExpectedNow(hours)), 5);
        EXPECT_EQ(Value(s, "SELECT @@time_zone"), "+02:00") << "the session keeps its zone";
    }
    for (int32_t hours : {-13, 14}) {
        // Starting from 7 shows that a refused offset also sets the result to 0 and does not leave
        // the old value.
        int64_t t = 7;
        EXPECT_EQ(s.Dumper.GetServerNow(hours, t), -1);
        EXPECT_EQ(t, 0);
    }
}

TEST(DumperServerTime, ParseDateTime) {
    // A fixed local zone without daylight saving, so the expected values are plain numbers.
    const char* old = std::getenv("TZ");
    // The text is copied at once, because the pointer from getenv may no longer be valid after
    // setenv changes the variable.
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC0", 1);
    // Makes the C library take up the new TZ before any conversion depends on it.
    tzset();
    struct Case {
        const char* text;
        int rc;
        int64_t time;
    };
    // Midnight of 1 March 2024 is 1709251200, and 12:34:56 adds 45296 seconds, giving 1709296496.
    // February 2024 has 29 days, so the 30th runs over to that same midnight. A wrong separator, a
    // missing part or an empty text gives -1.
    const Case cases[] = {
        {"2024-03-01 12:34:56", 0, 1709296496},
        {"2024-02-30 00:00:00", 0, 1709251200},  // normalised to the 1st of March
        {"1970-01-01 00:00:00", 0, 0},
        {"2024-03-01T12:34:56", -1, 0},
        {"2024-03 12:34:56", -1, 0},
        {"2024-03-01 12:34", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        int64_t t = 0;
        EXPECT_EQ(ParseDateTime(c.text, t), c.rc) << c.text;
        // The time is compared for accepted texts only; for a refused one just the return code
        // counts.
        if (c.rc == 0) {
            EXPECT_EQ(t, c.time) << c.text;
        }
    }
    int64_t local = 0;
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    EXPECT_EQ(s.Dumper.GetServerNowLocal(local), 0);
    EXPECT_NEAR(static_cast<double>(local), static_cast<double>(std::time(nullptr)), 5);
    // TZ is removed again if it was not set before. Setting it to an empty text would mean UTC and
    // not the computer's own zone.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// A queue of one database with tables a, b (selected), c (not selected) and a view over a.
std::vector<CDatabaseItem> LockQueue(const std::string& db, const std::string& other) {
    CDatabaseItem item;
    item.Name = db;
    for (const char* t : {"a", "b", "c"}) {
        CDatabaseObjectItem o;
        o.Name = t;
        // Table c stays in the list but is not selected, which lets the test show that it is left
        // unlocked.
        o.SelectState = std::string(t) == "c" ? kSelectNone : kSelectAll;
        item.arrTableList.push_back(o);
    }
    CDatabaseObjectItem view;
    view.Type = kObjectView;
    view.Name = "v";
    item.arrViewList.push_back(view);
    // The unselected database has a selectable table and stands first, so the selected one has
    // index 1. A result of 1 is thus its place in the queue, not 0 as among the selected ones.
    CDatabaseItem skipped;
    skipped.Name = other;
    skipped.SelectState = kSelectNone;
    skipped.arrTableList.push_back(item.arrTableList[0]);
    return {skipped, item};
}

// Locks the selection with quoted and with bare names, reads under the lock what a dump reads, and
// then tries a queue with nothing selected and one with a missing table.
TEST(DumperLocks, LockedSelectionWithAViewCanBeDumped) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    const std::string other = db + "_skip";
    Databases cleanup{s, {db, other}};
    for (const std::string& d : {db, other}) {
        Exec(s, "DROP DATABASE IF EXISTS " + d);
        Exec(s, "CREATE DATABASE " + d);
        ASSERT_EQ(s.SelectDatabase(d), kDatabaseSelected);
        Exec(s, "CREATE TABLE a (x INT)");
        Exec(s, "CREATE TABLE b (y INT)");
        Exec(s, "CREATE TABLE c (z INT)");
        Exec(s, "CREATE VIEW v AS SELECT x FROM a");
    }
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    RecordingSink sink;
    s.Dumper.Sink = &sink;
    for (int quote : {1, 0}) {
        SCOPED_TRACE(quote);
        s.Dumper.QuoteNames = quote;
        s.Dumper.Options.LockTables = 1;
        s.Dumper.Options.FlushLog = 1;
        // The 9 is a stale entry that LockTables has to replace, not add to.
        std::vector<int32_t> positions{9};
        ASSERT_EQ(s.Dumper.LockTables(positions, LockQueue(db, other)), 0);
        EXPECT_EQ(positions, std::vector<int32_t>{1});
        // What the dumpers read under the lock.
        for (const char* sql : {"SHOW CREATE VIEW v", "SHOW FIELDS FROM v", "SHOW CREATE TABLE v",
                                "SELECT * FROM v", "SELECT * FROM b", "SHOW TRIGGERS"}) {
            EXPECT_EQ(s.Execute(sql), kSessionOk) << sql;
        }
        // Only the selection is locked.
        EXPECT_NE(s.Execute("SELECT * FROM c"), kSessionOk);
        // Error 1100 is the server's answer for a table that was not locked while the session
        // holds table locks. It proves that a lock is in force, which the successful reads above
        // do not.
        EXPECT_EQ(s.GetErrorNumber(), 1100u);
        // The lock is released in each round, so the next one starts from an unlocked session.
        EXPECT_EQ(s.Dumper.UnlockTables(), 0);
    }
    EXPECT_EQ(sink.events, Events{});

    // Nothing selected: no statement to refuse, no failure.
    s.Dumper.QuoteNames = 1;
    std::vector<CDatabaseItem> none = LockQueue(db, other);
    for (CDatabaseObjectItem& o : none[1].arrTableList)
        o.SelectState = kSelectNone;
    // The view goes too, since it would otherwise still give LockTables something to lock.
    none[1].arrViewList.clear();
    std::vector<int32_t> positions;
    EXPECT_EQ(s.Dumper.LockTables(positions, none), 0);
    // The position is reported even though nothing in that database is selected: it follows the
    // database's own state, not that of its tables.
    EXPECT_EQ(positions, std::vector<int32_t>{1});
    EXPECT_EQ(sink.events, Events{});

    // A selected table that does not exist: one event.
    none[1].arrTableList[0].Name = "missing";
    none[1].arrTableList[0].SelectState = kSelectAll;
    EXPECT_NE(s.Dumper.LockTables(positions, none), 0);
    EXPECT_EQ(sink.events, (Events{{-18, "lock/flush tables"}}));
}

// Starts a snapshot, has a second session add a row, and checks that the row stays hidden until
// the session is restored.
TEST(DumperLocks, SnapshotIsEndedAndIsolationLevelKept) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    CMySQLSession writer;
    ASSERT_OPEN_SESSION(writer);
    const std::string db = testserver::UniqueDatabaseName();
    Databases cleanup{s, {db}};
    Exec(s, "DROP DATABASE IF EXISTS " + db);
    Exec(s, "CREATE DATABASE " + db);
    Exec(s, "CREATE TABLE " + db + ".t (x INT) ENGINE=InnoDB");
    // At this level each read normally sees the newest committed rows. The unchanged count after
    // the insert therefore shows that the snapshot runs at a stricter level, and the level must
    // come back afterwards.
    Exec(s, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    const std::string level = Value(s, "SELECT @@tx_isolation");

    ASSERT_EQ(s.Dumper.StartConsistentSnapshot(), 0);
    EXPECT_EQ(Value(s, "SELECT COUNT(*) FROM " + db + ".t"), "0");
    Exec(writer, "INSERT INTO " + db + ".t VALUES (1)");
    EXPECT_EQ(Value(s, "SELECT COUNT(*) FROM " + db + ".t"), "0") << "the snapshot holds";

    // This ends the snapshot's transaction as well as putting the isolation level back, so the
    // last count sees the writer's row.
    s.Dumper.RestoreSessionVariables();
    EXPECT_EQ(Value(s, "SELECT @@in_transaction"), "0");
    EXPECT_EQ(Value(s, "SELECT @@tx_isolation"), level);
    EXPECT_EQ(Value(s, "SELECT COUNT(*) FROM " + db + ".t"), "1");
}

// Runs the tablespace step for whole queues and for one database by name. Mode 0 raises no event,
// while modes 1 and 2 raise 18 before and 19 after, even with an empty list of positions.
TEST(DumperTablespaces, EventsFrameTheTablespaceDump) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    RecordingSink sink;
    s.Dumper.Sink = &sink;
    CDatabaseItem shop;
    // The quote in the name has to be escaped in the dumper's queries, or they would fail as
    // broken SQL.
    shop.Name = "sh'op";
    const std::vector<CDatabaseItem> queue{shop};
    struct Case {
        int32_t mode;
        std::vector<int32_t> positions;
        Events events;
    };
    const Case cases[] = {
        {0, {0}, {}},
        {1, {0}, {{18, ""}, {19, ""}}},
        {1, {}, {{18, ""}, {19, ""}}},
        {2, {0}, {{18, ""}, {19, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CBackupObjectsBlock block;
        block.BackupTablespaces = c.mode;
        sink.Clear();
        EXPECT_EQ(s.Dumper.DumpTablespaces(c.positions, block, queue), 0);
        EXPECT_EQ(sink.events, c.events);
        sink.Clear();
        EXPECT_EQ(s.Dumper.DumpDatabaseTablespaces(block, "sh'op"), 0);
        // The same events are expected, but a dump by database name puts that name in their text
        // where the dump of a queue leaves it empty.
        Events named = c.events;
        for (auto& e : named)
            e.second = "sh'op";
        EXPECT_EQ(sink.events, named);
        EXPECT_TRUE(sink.lines.empty()) << "this server has no data-file tablespaces";
    }
}

// Checks the order of the statements around a dump with replication steps, and then that a refused
// line stops the head or tail with the session's own settings put back.
TEST(DumperReplicationSteps, HeadAndTailOfADump) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    RecordingSink sink;
    CMySQLDumper& d = s.Dumper;
    d.Sink = &sink;
    d.LineEnd = "\r\n";
    // These four options are off to keep their statements out of the head and tail, so the line
    // counts below cover the SQL mode, the session settings and the replication steps.
    d.Options.AddSetNamesCharacter = 0;
    d.Options.AddSetUNIQUEChecks = 0;
    d.Options.AddSetForeignKeyChecks = 0;
    d.Options.SetTimeZoneAsUTC = 0;
    d.Options.AddSTOPSLAVEAndSTARTSLAVE = 1;
    d.Options.MakeSSFromMS = 1;
    d.Options.MakeNewSSFromOriginalSS = 1;  // this server is no replica: nothing to write
    d.Options.IncludeMasterHostAndPort = 1;
    std::string file;
    ASSERT_EQ(d.GetMasterLogFile(file), 0);
    // The CHANGE MASTER line names a binary log file, so the server must really have one.
    ASSERT_NE(file, "null");

    ASSERT_EQ(d.WriteDumpHead(), 0);
    // The session's own settings follow the SQL mode (five statements).
    constexpr size_t kOwnSettings = 5;
    // Eight lines: the SQL mode at 0, the five settings at 1 to 5, STOP SLAVE at 6 and CHANGE
    // MASTER at 7. The stop has to precede the change, which a server refuses while its
    // replication is running.
    ASSERT_EQ(sink.lines.size(), 3u + kOwnSettings);
    EXPECT_EQ(sink.lines[0],
              "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n");
    EXPECT_EQ(sink.lines[1 + kOwnSettings], "STOP SLAVE;\r\n");
    // Other tests write to the same server and move its log, so file number and position are
    // matched by pattern.
    EXPECT_THAT(sink.lines[2 + kOwnSettings],
                MatchesRegex("CHANGE MASTER TO MASTER_LOG_FILE='mysql-bin\\.[0-9]+',"
                             " MASTER_LOG_POS=[0-9]+;\r\n"));
    sink.Clear();
    ASSERT_EQ(d.WriteDumpTail(), 0);
    // The tail has one line fewer than the head, since START SLAVE answers both STOP SLAVE and
    // CHANGE MASTER. It comes before the settings are put back.
    ASSERT_EQ(sink.lines.size(), 2u + kOwnSettings);
    EXPECT_EQ(sink.lines[0], "START SLAVE;\r\n");
    EXPECT_EQ(sink.lines[1], "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\r\n");

    // A refused head line ends the head with 2 and restores the session.
    ASSERT_EQ(d.SetTimeZoneUtc(), 0);
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        sink.Clear();
        sink.stopAtSql = stopAt;
        // Sets the zone by hand in each round, because the refused head of the round before has
        // already restored it.
        Exec(s, "SET TIME_ZONE='+00:00'");
        EXPECT_EQ(d.WriteDumpHead(), kEngineStopped);
        EXPECT_EQ(sink.sqlCalls, stopAt);
    }
    sink.Clear();
    sink.stopAtSql = 1;
    Exec(s, "SET TIME_ZONE='+00:00'");
    EXPECT_EQ(d.WriteDumpTail(), kEngineStopped);
    // SYSTEM is the zone the session had before SetTimeZoneUtc, so the refused tail restored it as
    // well.
    EXPECT_EQ(Value(s, "SELECT @@time_zone"), "SYSTEM");
}

TEST(DumperReplicationSteps, ChangeMasterStatementsRunOnTheServer) {
    // The CHANGE MASTER text as written into a dump is accepted by today's server.
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    RecordingSink sink;
    s.Dumper.Sink = &sink;
    // Without the delimiter the recorded line is a bare statement that Execute can send as it is.
    s.Dumper.AppendDelimiter = 0;
    ASSERT_EQ(s.Dumper.EmitChangeMasterFromMaster(), 0);
    ASSERT_EQ(sink.lines.size(), 1u);
    // The connection id differs between open sessions, so tests running at the same time get
    // different names.
    const std::string name = "check_" + Value(s, "SELECT CONNECTION_ID()");
    // A named connection of its own, so no other test's replication settings are touched.
    std::string statement = sink.lines[0];
    // Replaces the first 13 characters, so with id 42 the text begins CHANGE MASTER 'check_42' TO
    // and the rest stays as the dumper wrote it.
    statement.replace(0, std::string("CHANGE MASTER").size(), "CHANGE MASTER '" + name + "'");
    Exec(s, statement);
    // ALL removes the named connection itself along with its settings, so nothing of it stays on
    // the shared server.
    Exec(s, "RESET SLAVE '" + name + "' ALL");
}

}  // namespace
