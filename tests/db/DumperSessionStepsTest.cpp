#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"

namespace {

std::string Value(CMySQLSession& s, const std::string& sql) {
    std::string v;
    EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
    return v;
}

void Exec(CMySQLSession& s, const std::string& sql) {
    ASSERT_EQ(s.Execute(sql), kSessionOk) << sql;
}

// Every session variable the steps touch, in one line.
std::string SessionState(CMySQLSession& s) {
    return Value(s,
                 "SELECT CONCAT_WS('|', @@time_zone, @@sql_mode, @@unique_checks, "
                 "@@foreign_key_checks, @@sql_notes, @@character_set_client, "
                 "@@character_set_results, @@character_set_connection, @@collation_connection)");
}

using Events = std::vector<std::pair<int, std::string>>;

TEST(DumperSessionSteps, BackupSequenceThenRestoreGivesTheSessionBack) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    Exec(s, "SET TIME_ZONE='+03:00'");
    Exec(s, "SET SQL_MODE='ANSI_QUOTES,STRICT_ALL_TABLES'");
    Exec(s, "SET character_set_client=latin1, character_set_results=cp1251");
    Exec(s, "SET character_set_connection=latin1, collation_connection=latin1_german1_ci");
    const std::string before = SessionState(s);

    RecordingSink sink;
    CMySQLDumper& d = s.Dumper;
    d.Sink = &sink;
    EXPECT_EQ(d.SetCharsetVariables(d.ConnectionCharset), 0);
    EXPECT_EQ(d.SetTimeZoneUtc(), 0);
    EXPECT_EQ(d.DisableUniqueChecks(), 0);
    EXPECT_EQ(d.DisableForeignKeyChecks(), 0);
    EXPECT_EQ(d.SetSqlMode(), 0);
    EXPECT_EQ(d.DisableSqlNotes(), 0);
    const std::string cs = d.ConnectionCharset;
    EXPECT_EQ(SessionState(s), "+00:00|NO_AUTO_VALUE_ON_ZERO|OFF|OFF|OFF|" + cs + "|" + cs + "|" +
                                   cs + "|" + Value(s, "SELECT @@collation_connection"));

    d.RestoreSessionVariables();
    EXPECT_EQ(SessionState(s), before);
    // The end of a backup may run twice (a stopped head step and its driver): still the same.
    d.RestoreSessionVariables();
    EXPECT_EQ(SessionState(s), before);
    EXPECT_EQ(sink.events, Events{});
}

// How many SET statements the session has run (a SET of several assignments counts once).
int SetStatements(CMySQLSession& s) {
    return std::stoi(Value(s,
                           "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                           "WHERE VARIABLE_NAME = 'COM_SET_OPTION'"));
}

// What the session steps of a backup did, taken in a backup's order with ContinueEvenIfError
// (every step runs, whatever the one before gave).
struct StepsOutcome {
    std::vector<int> results;
    Events events;
    std::string charsetError;   // the connection's error right after the character-set step
    std::string state;          // SessionState after the steps
    std::string saved;          // the user variables the steps saved the session's values in
    std::string restored;       // SessionState after RestoreSessionVariables
    int setStatements = 0;      // SET statements of the steps
    int restoreStatements = 0;  // SET statements of the restore
};

void TakeSteps(bool batched, const std::string& charset, StepsOutcome& out) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    Exec(s, "SET TIME_ZONE='+03:00', SQL_MODE='ANSI_QUOTES', UNIQUE_CHECKS=1");
    Exec(s, "SET character_set_client=latin1, character_set_results=cp1251");
    Exec(s, "SET character_set_connection=latin1, collation_connection=latin1_german1_ci");
    RecordingSink sink;
    CMySQLDumper& d = s.Dumper;
    d.Sink = &sink;
    d.ConnectionCharset = charset;
    const int setsBefore = SetStatements(s);
    if (batched)
        d.BatchSessionSteps(true, true);
    out.results.push_back(d.SetCharsetVariables(d.ConnectionCharset));
    out.charsetError = mysql_error(d.Connection);
    out.results.push_back(d.SetTimeZoneUtc());
    out.results.push_back(d.DisableUniqueChecks());
    out.results.push_back(d.DisableForeignKeyChecks());
    out.results.push_back(d.SetSqlMode());
    out.results.push_back(d.DisableSqlNotes());
    // Read before anything else runs a SET of its own.
    out.setStatements = SetStatements(s) - setsBefore;
    out.events = sink.events;
    out.state = SessionState(s);
    out.saved = Value(s,
                      "SELECT CONCAT_WS('|', @OLD_CHARACTER_SET_CLIENT, "
                      "@OLD_CHARACTER_SET_RESULTS, @OLD_CHARACTER_SET_CONNECTION, "
                      "@OLD_COLLATION_CONNECTION, @OLD_TIME_ZONE, @OLD_UNIQUE_CHECKS, "
                      "@OLD_FOREIGN_KEY_CHECKS, @OLD_SQL_MODE, @OLD_SQL_NOTES)");
    const int restoreBefore = SetStatements(s);
    d.RestoreSessionVariables();
    out.restoreStatements = SetStatements(s) - restoreBefore;
    out.restored = SessionState(s);
}

// The steps sent together leave the session, the saved values, the results and the events
// exactly as the steps one by one do, in two statements and one to give the session back.
TEST(DumperSessionSteps, BatchedStepsLeaveWhatSingleStepsLeave) {
    StepsOutcome single;
    StepsOutcome batched;
    ASSERT_NO_FATAL_FAILURE(TakeSteps(false, "utf8mb4", single));
    ASSERT_NO_FATAL_FAILURE(TakeSteps(true, "utf8mb4", batched));
    EXPECT_EQ(batched.results, single.results);
    EXPECT_EQ(batched.results, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(batched.events, Events{});
    EXPECT_EQ(batched.state, single.state);
    EXPECT_EQ(batched.saved, single.saved);
    EXPECT_EQ(batched.saved, "latin1|cp1251|latin1|latin1_german1_ci|+03:00|1|1|ANSI_QUOTES|1");
    EXPECT_EQ(batched.restored, single.restored);
    EXPECT_EQ(batched.restored,
              "+03:00|ANSI_QUOTES|ON|ON|ON|latin1|cp1251|latin1|latin1_german1_ci");
    EXPECT_EQ(single.setStatements, 15);
    EXPECT_EQ(batched.setStatements, 2);
    EXPECT_EQ(batched.restoreStatements, 1);
}

// A character set the server refuses (by its parser, or by the variable's own check) fails the
// statement of all the changes; the steps then go one by one: the same results, the same one
// event, the same error on the connection, the same session before and after the restore.
TEST(DumperSessionSteps, ARefusedAssignmentGivesWhatTheSingleStepsGive) {
    for (const char* charset : {"no_such_charset", "utf16"}) {
        SCOPED_TRACE(charset);
        StepsOutcome single;
        StepsOutcome batched;
        ASSERT_NO_FATAL_FAILURE(TakeSteps(false, charset, single));
        ASSERT_NO_FATAL_FAILURE(TakeSteps(true, charset, batched));
        EXPECT_EQ(batched.results, single.results);
        EXPECT_NE(batched.results[0], 0);
        EXPECT_EQ(batched.events, single.events);
        EXPECT_EQ(batched.events, (Events{{-1, "charset"}}));
        EXPECT_EQ(batched.charsetError, single.charsetError);
        EXPECT_NE(batched.charsetError, "");
        EXPECT_EQ(batched.state, single.state);
        EXPECT_EQ(batched.saved, single.saved);
        EXPECT_EQ(batched.restored, single.restored);
        EXPECT_EQ(batched.restored,
                  "+03:00|ANSI_QUOTES|ON|ON|ON|latin1|cp1251|latin1|latin1_german1_ci");
    }
}

TEST(DumperSessionSteps, NothingChangedMeansNothingToRestore) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    CMySQLDumper& d = s.Dumper;
    EXPECT_EQ(d.RestoreTimeZone(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreUniqueChecks(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreForeignKeyChecks(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreSqlMode(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreSqlNotes(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreCharsetVariables(), kEngineNothingToDo);
}

TEST(DumperSessionSteps, OldServersSkipTheStepsTheyLack) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    CMySQLDumper& d = s.Dumper;
    Exec(s, "SET TIME_ZONE='+03:00'");
    Exec(s, "SET SQL_MODE='ANSI_QUOTES'");
    d.ServerVersion = 40000;  // what a 4.0 server reports
    EXPECT_EQ(d.SetTimeZoneUtc(), 0);
    EXPECT_EQ(d.SetSqlMode(), 0);
    EXPECT_EQ(d.DisableSqlNotes(), 0);
    EXPECT_EQ(d.DisableUniqueChecks(), 0);
    EXPECT_EQ(Value(s, "SELECT CONCAT_WS('|', @@time_zone, @@sql_mode, @@unique_checks)"),
              "+03:00|ANSI_QUOTES|OFF");
    EXPECT_EQ(d.RestoreTimeZone(), kEngineNothingToDo);
    EXPECT_EQ(d.RestoreSqlMode(), kEngineNothingToDo);
    // Before 4.1 the character sets are set one by one, not with SET NAMES.
    Exec(s, "SET collation_connection=latin1_german1_ci");
    EXPECT_EQ(d.SetCharsetVariables("latin1"), 0);
    EXPECT_EQ(d.CharsetSaved, 1);
    d.RestoreSessionVariables();
    EXPECT_EQ(Value(s, "SELECT @@collation_connection"), "latin1_german1_ci");
    EXPECT_EQ(Value(s, "SELECT @@unique_checks"), "1");
}

// A failing step reports exactly one negative event, with its label, and returns non-zero.
TEST(DumperSessionSteps, FailingStepReportsOneEvent) {
    struct Case {
        const char* name;
        std::function<int(CMySQLDumper&)> step;
        int code;
        const char* label;
    };
    // Refused by a live server.
    const Case live[] = {
        {"unknown character set",
         [](CMySQLDumper& d) { return d.SetCharsetVariables("no_such_charset"); }, -1, "charset"},
        {"unknown result character set",
         [](CMySQLDumper& d) { return d.SetResultCharset("no_such_charset"); }, -23,
         "session charset"},
    };
    // Every statement fails: the connection was killed.
    const Case dead[] = {
        {"time zone", [](CMySQLDumper& d) { return d.SetTimeZoneUtc(); }, -2, "time zone"},
        {"unique checks", [](CMySQLDumper& d) { return d.DisableUniqueChecks(); }, -3,
         "unique checks"},
        {"foreign key checks", [](CMySQLDumper& d) { return d.DisableForeignKeyChecks(); }, -4,
         "forignkey checks"},
        {"sql mode", [](CMySQLDumper& d) { return d.SetSqlMode(); }, -5, "sql mode"},
        {"sql notes", [](CMySQLDumper& d) { return d.DisableSqlNotes(); }, -6, "sql notes"},
        {"charset", [](CMySQLDumper& d) { return d.SetCharsetVariables("utf8mb4"); }, -1,
         "charset"},
        {"flush logs", [](CMySQLDumper& d) { return d.FlushLogs(); }, -11, "flush logs"},
        {"unlock tables", [](CMySQLDumper& d) { return d.UnlockTables(); }, -16, "unlock tables"},
        {"stop replica", [](CMySQLDumper& d) { return d.ControlSlaveSqlThread(0); }, -9,
         "slave run/stop"},
    };
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    RecordingSink sink;
    s.Dumper.Sink = &sink;
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        EXPECT_NE(c.step(s.Dumper), 0);
        EXPECT_EQ(sink.events, (Events{{c.code, c.label}}));
    };
    for (const Case& c : live)
        check(c);

    sink.Clear();
    std::string table;
    EXPECT_EQ(s.Dumper.GetTableCharset("no_such_table", table), 0);
    EXPECT_EQ(table, "");
    EXPECT_EQ(sink.events, (Events{{-24, "show create table"}}));

    CMySQLSession killer;
    ASSERT_OPEN_SESSION(killer);
    const std::string id = Value(s, "SELECT CONNECTION_ID()");
    Exec(killer, "KILL " + id);
    // KILL returns before the victim's thread has gone.
    for (int i = 0; i < 500; ++i) {
        if (Value(killer, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + id) ==
            "0") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const Case& c : dead)
        check(c);

    // The end of the backup on a dead connection: only the replica restart and the unlock
    // report anything.
    sink.Clear();
    s.Dumper.RestoreSessionVariables();
    EXPECT_EQ(sink.events, (Events{{-9, "slave run/stop"}, {-16, "unlock tables"}}));
}

TEST(DumperSessionSteps, TableCharsetComesFromTheTableOptions) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    Exec(s, "DROP DATABASE IF EXISTS " + db);
    Exec(s, "CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    Exec(s, "CREATE TABLE plain (a INT) DEFAULT CHARSET=latin1");
    Exec(s,
         "CREATE TABLE commented (a VARCHAR(5) COMMENT 'used charset=latin1 once') "
         "DEFAULT CHARSET=cp1251 COMMENT='and a table comment'");
    Exec(s, "CREATE TABLE `we``ird` (a INT) DEFAULT CHARSET=utf8mb4");
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "latin1"}, {"commented", "cp1251"}, {"we`ird", "utf8mb4"}};
    for (const auto& [table, charset] : cases) {
        std::string out = "stale";
        EXPECT_EQ(s.Dumper.GetTableCharset(table, out), 0);
        EXPECT_EQ(out, charset) << table;
    }
    s.Execute("DROP DATABASE " + db);
}

// The preamble, the character-set switch and the epilogue, as they would stand in a file, run
// on today's server, and the epilogue gives the restoring session back its settings.
TEST(DumperSessionSteps, DumpBodyStatementsRunOnTheServer) {
    CMySQLSession source;
    ASSERT_OPEN_SESSION(source);
    RecordingSink sink;
    CMySQLDumper& d = source.Dumper;
    d.Sink = &sink;
    d.AppendDelimiter = 0;  // statements as a sink that executes them receives them
    d.LineEnd = "";
    d.SqlNotesSaved = 1;
    std::string collation;
    ASSERT_EQ(d.GetConnectionCollation(collation), 0);
    ASSERT_EQ(d.EmitPreamble(d.ConnectionCharset, collation), kEngineDone);
    ASSERT_EQ(d.EmitCharsetSwitch("latin1"), kEngineDone);
    ASSERT_EQ(d.EmitEpilogue(), kEngineDone);
    ASSERT_EQ(sink.lines.size(), 39u);

    // A session whose settings would refuse or cut the body's statements gets them back.
    CMySQLSession target;
    ASSERT_OPEN_SESSION(target);
    Exec(target,
         "SET TIME_ZONE='-04:00', SQL_MODE='ANSI_QUOTES', SQL_SAFE_UPDATES=1, "
         "SQL_SELECT_LIMIT=7, MAX_JOIN_SIZE=1000, GROUP_CONCAT_MAX_LEN=4, MAX_STATEMENT_TIME=9");
    const std::string guarded =
        "SELECT CONCAT_WS('|', @@sql_safe_updates, @@sql_select_limit, @@max_join_size, "
        "@@sql_big_selects, @@group_concat_max_len, @@max_statement_time)";
    const std::string before = SessionState(target) + Value(target, guarded);
    for (size_t i = 0; i < sink.lines.size(); ++i) {
        Exec(target, sink.lines[i]);
        if (i + 1 == 20) {  // the preamble's last line
            EXPECT_EQ(Value(target, guarded), "OFF|18446744073709551615|18446744073709551615|ON|" +
                                                  Value(target, "SELECT @@max_allowed_packet") +
                                                  "|0.000000");
        }
    }
    EXPECT_EQ(SessionState(target) + Value(target, guarded), before);
}

}  // namespace
