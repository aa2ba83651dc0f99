/*
 * Dumps database objects through CMySQLDumper into a recording sink, then checks the recorded
 * statement lines, the error events and the return codes. CreateObjects fills a database of its
 * own, PrepareDumper ties the session's dumper to the sink and an options block, and the Dump
 * calls send their text to that sink. One test feeds the joined lines to the command-line client
 * and compares SHOW CREATE texts from before and after. The others look at the exact text of views
 * and triggers, at definitions a login may not read, and at a sink that refuses a line. A sink is
 * cleared between dumps, because its lines, events and call count would otherwise add up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "model/TextHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/RecordingSink.h"
#include "support/TestServer.h"

namespace {

using Events = std::vector<std::pair<int, std::string>>;

// The assertion is fatal but ends this helper alone. A caller that must not go on after a failed
// statement has to wrap the call in ASSERT_NO_FATAL_FAILURE.
void Exec(CMySQLSession& s, const std::string& sql) {
    ASSERT_EQ(s.Execute(sql, ExecuteResults::FetchAndFree, ExecuteText::Utf8), kSessionOk) << sql;
}

using roundtrip::PrepareDumper;

// The objects of the round-trip fixture in a database of their own.
void CreateObjects(CMySQLSession& s, const std::string& db) {
    // The reset comes first because AddObjects gets no database name and can work only on what the
    // session is set to. Later queries such as SHOW CREATE VIEW v_b rely on that current database
    // too.
    ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s, db));
    // An event keeps the time zone of the session that creates it, so the zone is fixed before the
    // objects are made.
    Exec(s, "SET time_zone = '+00:00'");
    ASSERT_NO_FATAL_FAILURE(roundtrip::AddObjects(s));
}

// SHOW CREATE of every object, by kind and name.
std::map<std::string, std::string> Definitions(CMySQLSession& s, const std::string& db) {
    // The names are pasted into SHOW CREATE as they stand, so the trigger named with a reserved
    // word carries its own backquotes here. The dumper calls below take the same name bare.
    const std::pair<const char*, const char*> objects[] = {
        {"VIEW", "v_a"},          {"VIEW", "v_b"},         {"VIEW", "v_c"},
        {"TRIGGER", "`trigger`"}, {"FUNCTION", "f_quote"}, {"PROCEDURE", "p_fill"},
        {"EVENT", "e_tick"},      {"TABLE", "t"},
    };
    std::map<std::string, std::string> out;
    // Names of the current database are shown unqualified: the same database, before and after.
    EXPECT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    for (const auto& [kind, name] : objects) {
        const auto rows =
            roundtrip::RawRows(s, std::string("SHOW CREATE ") + kind + " " + db + "." + name);
        // The definition sits in a different column for each kind. Events show name, SQL mode and
        // time zone before it (index 3), views and tables just the name (index 1), and triggers
        // and routines the name and SQL mode (index 2).
        const size_t column = std::string(kind) == "EVENT"                                    ? 3
                              : (std::string(kind) == "VIEW" || std::string(kind) == "TABLE") ? 1
                                                                                              : 2;
        out[std::string(kind) + " " + name] =
            rows.empty() || !rows[0][column] ? "<none>" : *rows[0][column];
    }
    return out;
}

// Round trip: read the definitions, dump, drop the database, restore through the client, and read
// the definitions again. The two maps must be equal, key by key and text by text.
TEST(DumperObjects, DefinitionsRestoreUnchanged) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateObjects(s, db));
    const auto before = Definitions(s, db);
    for (const auto& [name, text] : before)
        ASSERT_NE(text, "<none>") << name;

    CBackupObjectsBlock block;
    RecordingSink sink;
    CMySQLDumper& d = s.Dumper;
    // The dumper belongs to the session and keeps using this sink, so each Dump call below appends
    // to the same list of lines in the order of the calls.
    PrepareDumper(d, sink, block);
    ASSERT_EQ(d.SetTimeZoneUtc(), 0);
    ASSERT_EQ(d.EmitPreamble(d.ConnectionCharset, "utf8mb4_general_ci"), 0);
    // One-file order: structures (views as stand-ins) and routines first, the views last.
    ASSERT_EQ(d.DumpTable(block, "log", 0, 1), 0);
    ASSERT_EQ(d.DumpTable(block, "t", 0, 1), 0);
    // Each view first becomes a table with the same column names. Whatever is created later can
    // then refer to any of the three, and the order in which the final views follow does not
    // matter.
    for (const char* view : {"v_a", "v_b", "v_c"})
        ASSERT_EQ(d.DumpViewStructure(block, view), 0) << view;
    // The first argument is a replacement database name for the written text. Left empty, the
    // statement keeps the names it has.
    ASSERT_EQ(d.DumpTrigger("", db, "trigger"), 0);
    ASSERT_EQ(d.DumpFunction(db, "f_quote"), 0);
    ASSERT_EQ(d.DumpProcedure(db, "p_fill"), 0);
    ASSERT_EQ(d.DumpEvent(db, "e_tick"), 0);
    for (const char* view : {"v_a", "v_b", "v_c"})
        ASSERT_EQ(d.DumpView(view, block, db), 0) << view;
    ASSERT_EQ(d.EmitEpilogue(), 0);
    // The same session runs the checks after the restore, so what the dumper changed in it is put
    // back first.
    d.RestoreSessionVariables();
    EXPECT_EQ(sink.events, Events{});

    // With the original database gone, whatever Definitions finds afterwards can only come from
    // the dump.
    Exec(s, "DROP DATABASE " + db);
    Exec(s, "CREATE DATABASE " + db);
    std::string output;
    EXPECT_EQ(roundtrip::RunClient(db, roundtrip::Join(sink.lines), output), 0) << output;
    // The client must also stay silent: any text it prints fails the test, even when its exit code
    // is 0.
    EXPECT_EQ(output, "");
    EXPECT_EQ(Definitions(s, db), before);

    // The restored objects work: the procedure fills the table through the trigger, and the
    // views read it through the function.
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    Exec(s, "CALL p_fill(3)");
    // CALL p_fill(3) gives three rows, and each yields the same quoted text, so the expected value
    // is that text three times with commas between. Its quotes and semicolon show that the client
    // did not cut the function body at them.
    EXPECT_EQ(roundtrip::Value(s, "SELECT GROUP_CONCAT(q ORDER BY a) FROM v_a"),
              "'x;y'z\";$,'x;y'z\";$,'x;y'z\";$");
    EXPECT_EQ(roundtrip::Value(s, "SELECT msg FROM log LIMIT 1"), "it's x;y'z; \"done\"");
    Exec(s, "DROP DATABASE " + db);
}

TEST(DumperObjects, ViewText) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateObjects(s, db));
    const std::string definer =
        roundtrip::Value(s, "SELECT DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA='" +
                                db + "' AND TABLE_NAME='v_b'");
    // The server gives the definer as user@host without quotes. The last @ is the divider, since a
    // user name may contain one itself: a@b@localhost becomes `a@b`@`localhost`.
    const size_t at = definer.rfind('@');
    const std::string account = "`" + definer.substr(0, at) + "`@`" + definer.substr(at + 1) + "`";
    const std::string original = roundtrip::RawRows(s, "SHOW CREATE VIEW v_b")[0][1].value();

    CBackupObjectsBlock block;
    RecordingSink sink;
    PrepareDumper(s.Dumper, sink, block);
    ASSERT_EQ(s.Dumper.DumpViewStructure(block, "v_b"), 0);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "DROP TABLE IF EXISTS `v_b`;\r\n",
                              "/*!50001 DROP VIEW IF EXISTS `v_b` */;\r\n",
                              "SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT;\r\n",
                              "SET CHARACTER_SET_CLIENT=utf8;\r\n",
                              "/*!50001 CREATE TABLE `v_b` (\r\n  `a` tinyint NOT NULL,\r\n  `b` "
                              "tinyint NOT NULL\r\n) */;\r\n",
                              "SET CHARACTER_SET_CLIENT=@OLD_TEMP_CHARACTER_SET_CLIENT;\r\n",
                          }));

    // The definer clause in a comment of its own.
    sink.Clear();
    ASSERT_EQ(s.Dumper.DumpView("v_b", block, db), 0);
    // A fatal check, because the lines are read by index below and a shorter list would be read
    // past its end.
    ASSERT_EQ(sink.lines.size(), 12u);
    EXPECT_EQ(sink.lines[0], "/*!50001 DROP TABLE IF EXISTS `v_b` */;\r\n");
    EXPECT_EQ(sink.lines[1], "/*!50001 DROP VIEW IF EXISTS `v_b` */;\r\n");
    EXPECT_EQ(sink.lines[5], "/*!50001 SET CHARACTER_SET_CLIENT=utf8mb4 */;\r\n");
    // A server older than 5.0.13 skips the 50013 part and still creates the view without a
    // definer. The offset of 4 is the length of " AS ", so the rest of the server's text starts
    // right at the SELECT.
    EXPECT_EQ(sink.lines[8], "/*!50001 CREATE ALGORITHM=UNDEFINED */\r\n/*!50013 DEFINER=" +
                                 account + " SQL SECURITY DEFINER */\r\n/*!50001 VIEW `v_b` AS " +
                                 original.substr(original.find(" AS ") + 4) + " */;\r\n");

    // Without version comments the definition stands as the server gave it.
    block.AdvancedSettings.StatementsWithComments = 0;
    // The setting is held both in the block handed to DumpView and in the dumper's own options, so
    // both are cleared to agree.
    s.Dumper.Options.StatementsWithComments = 0;
    sink.Clear();
    ASSERT_EQ(s.Dumper.DumpView("v_b", block, db), 0);
    ASSERT_EQ(sink.lines.size(), 12u);
    EXPECT_EQ(sink.lines[8], original + ";\r\n");
    s.Execute("DROP DATABASE " + db);
}

// Checks the trigger text built from two sources, SHOW TRIGGERS and SHOW CREATE TRIGGER, and what
// changes when the dump is meant for another database name.
TEST(DumperObjects, TriggerForms) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateObjects(s, db));
    // The doubled backquote makes the trigger's real name tr`x. The body holds the database name
    // twice, once as a quoted identifier and once inside a string, which the renaming check
    // further down tells apart.
    Exec(s, "CREATE TRIGGER `tr``x` AFTER DELETE ON t FOR EACH ROW INSERT INTO `" + db +
                "`.log VALUES ('" + db + "')");
    CBackupObjectsBlock block;
    block.AdvancedSettings.QuoteWithSimplePoint = 0;
    RecordingSink sink;
    // The quoting choice is set in the block before this call, which hands the block to the
    // dumper.
    PrepareDumper(s.Dumper, sink, block);

    // Rebuilt from SHOW TRIGGERS, with names written bare elsewhere: the reserved word and the
    // backquote are quoted where the statement needs it.
    ASSERT_EQ(s.Dumper.DumpTriggerList("", db, "tr`x"), 0);
    const std::string account = [&] {
        const std::string definer = roundtrip::Value(
            s, "SELECT DEFINER FROM information_schema.TRIGGERS WHERE TRIGGER_NAME='tr`x'");
        const size_t at = definer.rfind('@');
        return "`" + definer.substr(0, at) + "`@`" + definer.substr(at + 1) + "`";
    }();
    // Between the statements that restore the session it was created in: its character sets
    // and SQL mode.
    const std::string mode = roundtrip::Value(
        s, "SELECT SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_NAME='tr`x'");
    // The SQL mode is restored first and the character sets last, after the statement that needed
    // them. DELIMITER surrounds the CREATE alone, so that a semicolon in a trigger body does not
    // end the statement in the client.
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{
                  "/*!50003 SET @OLD_TEMP_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\r\n",
                  "/*!50003 SET @OLD_TEMP_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;\r\n",
                  "/*!50003 SET CHARACTER_SET_CLIENT='utf8mb4' */;\r\n",
                  "/*!50003 SET CHARACTER_SET_RESULTS='utf8mb4' */;\r\n",
                  "/*!50003 SET @OLD_TEMP_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;\r\n",
                  "/*!50003 SET COLLATION_CONNECTION='utf8mb4_general_ci' */;\r\n",
                  "/*!50003 SET @OLD_TEMP_SQL_MODE=@@SQL_MODE */;\r\n",
                  "/*!50003 SET SQL_MODE='" + mode + "' */;\r\n",
                  "DROP TRIGGER IF EXISTS `tr``x`;\r\n",
                  "DELIMITER $$\r\n",
                  "/*!50003 CREATE DEFINER = " + account +
                      " TRIGGER `tr``x` AFTER DELETE ON `t` FOR EACH ROW INSERT INTO `" + db +
                      "`.log VALUES ('" + db + "') */$$\r\n",
                  "DELIMITER ;\r\n",
                  "/*!50003 SET SQL_MODE=@OLD_TEMP_SQL_MODE */;\r\n",
                  "/*!50003 SET COLLATION_CONNECTION=@OLD_TEMP_COLLATION_CONNECTION */;\r\n",
                  "/*!50003 SET CHARACTER_SET_CLIENT=@OLD_TEMP_CHARACTER_SET_CLIENT */;\r\n",
                  "/*!50003 SET CHARACTER_SET_RESULTS=@OLD_TEMP_CHARACTER_SET_RESULTS */;\r\n",
              }));
    EXPECT_EQ(sink.events, Events{});

    // For another database name, the quoted name changes and the bare one stays.
    sink.Clear();
    ASSERT_EQ(s.Dumper.DumpTrigger("copy", db, "tr`x"), 0);
    ASSERT_EQ(sink.lines.size(), 16u);
    // Index 10 is the CREATE statement: eight lines of session settings, the DROP and the
    // DELIMITER come before it.
    EXPECT_NE(sink.lines[10].find("INSERT INTO `copy`.log VALUES ('" + db + "')"),
              std::string::npos)
        << sink.lines[10];

    // An old server: the trigger comes from SHOW TRIGGERS, and it restores.
    sink.Clear();
    // SHOW CREATE TRIGGER exists from 5.1.21 on, so 50120 stands for the last version without it.
    // Only the dumper's idea of the version changes; the connected server is the same.
    s.Dumper.ServerVersion = 50120;
    ASSERT_EQ(s.Dumper.DumpTrigger("", db, "trigger"), 0);
    ASSERT_EQ(sink.lines.size(), 16u);
    EXPECT_EQ(sink.lines[10].rfind("/*!50003 CREATE DEFINER = ", 0), 0u);
    // The trigger is removed first, so the count of 1 below proves that the dump created it.
    Exec(s, "DROP TRIGGER `trigger`");
    std::string output;
    // The lines go through the client and not through Execute, since DELIMITER is a command of the
    // client that the server does not know.
    EXPECT_EQ(roundtrip::RunClient(db, roundtrip::Join(sink.lines), output), 0) << output;
    EXPECT_EQ(roundtrip::Value(s,
                               "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                               "TRIGGER_SCHEMA='" +
                                   db + "' AND TRIGGER_NAME='trigger'"),
              "1");
    s.Execute("DROP DATABASE " + db);
}

// What cannot be read is a failure, never a drop statement with an empty body.
TEST(DumperObjects, UnreadableDefinitionsWriteNothing) {
    CMySQLSession admin;
    ASSERT_OPEN_SESSION(admin);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateObjects(admin, db));
    // The hash of the database name is cut to at most nine digits, which keeps the account name at
    // ten characters or fewer while tying it to this test's database.
    const std::string user = "u" + std::to_string(std::hash<std::string>{}(db) % 1000000000);
    admin.Execute("DROP USER IF EXISTS '" + user + "'@'%'");
    Exec(admin, "CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'");
    Exec(admin, "GRANT SELECT ON " + db + ".t TO '" + user + "'@'%'");
    // The routines can be run but not read: their definitions come back as NULL.
    Exec(admin, "GRANT EXECUTE ON FUNCTION " + db + ".f_quote TO '" + user + "'@'%'");
    Exec(admin, "GRANT EXECUTE ON PROCEDURE " + db + ".p_fill TO '" + user + "'@'%'");

    // One dump call with the events it must raise. The lambdas capture nothing, so they convert to
    // the plain function pointer.
    struct Case {
        const char* name;
        int (*dump)(CMySQLDumper&, const std::string&);
        Events events;
    };
    const Case cases[] = {
        {"missing view",
         [](CMySQLDumper& d, const std::string& db) {
             return d.DumpView("nope", CBackupObjectsBlock{}, db);
         },
         {{-28, "show create view"}}},
        {"missing view structure",
         [](CMySQLDumper& d, const std::string&) {
             return d.DumpViewStructure(CBackupObjectsBlock{}, "nope");
         },
         {{-25, "show fields from"}}},
        {"function",
         [](CMySQLDumper& d, const std::string& db) { return d.DumpFunction(db, "f_quote"); },
         {{-31, "show create function"}}},
        {"procedure",
         [](CMySQLDumper& d, const std::string& db) { return d.DumpProcedure(db, "p_fill"); },
         {{-32, "show create procedure"}}},
        {"event",
         [](CMySQLDumper& d, const std::string& db) { return d.DumpEvent(db, "e_tick"); },
         {{-33, "show create even"}}},
        {"view",
         [](CMySQLDumper& d, const std::string& db) {
             // This view exists, unlike the one in the first case, but the login has no right to
             // read it. Both are reported with the same event.
             return d.DumpView("v_b", CBackupObjectsBlock{}, db);
         },
         {{-28, "show create view"}}},
    };
    CConnectionBlock asUser = testserver::Connection();
    asUser.Username = user;
    asUser.Password = "pw";
    asUser.ResolveCharsetChoice();
    CMySQLSession s;
    ASSERT_EQ(s.Open(asUser), kSessionOk);
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    RecordingSink sink;
    PrepareDumper(s.Dumper, sink, CBackupObjectsBlock{});
    // Going on after an error changes the return code from 1 to 0 and nothing else: the event is
    // still raised and no line is written.
    for (const int32_t keepGoing : {0, 1}) {
        s.Dumper.ContinueEvenIfError = keepGoing;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keepGoing ? ", going on" : ""));
            sink.Clear();
            EXPECT_EQ(c.dump(s.Dumper, db), keepGoing ? 0 : 1);
            EXPECT_EQ(sink.events, c.events);
            EXPECT_EQ(sink.lines, std::vector<std::string>{});
        }
    }
    // A trigger that is not there: SHOW CREATE TRIGGER fails, SHOW TRIGGERS finds nothing.
    sink.Clear();
    // ContinueEvenIfError is still 1 here, left by the last pass of the loop above.
    EXPECT_EQ(s.Dumper.DumpTrigger("", db, "nope"), 0);
    EXPECT_EQ(sink.events, (Events{{-30, "show create trigger"}}));
    EXPECT_EQ(sink.lines, std::vector<std::string>{});

    // Listing for a selection: what the login may see, without failing for the events it may
    // not (SHOW EVENTS is refused).
    CDatabaseItem item;
    EXPECT_EQ(s.ListObjects(item, db), kSessionOk);
    ASSERT_EQ(item.arrTableList.size(), 1u);
    EXPECT_EQ(item.arrTableList[0].Name, "t");
    EXPECT_TRUE(item.arrEvents.empty());
    // A login that sees every database but may enter few: those it may not enter are listed
    // without objects, and the listing does not fail for them.
    Exec(admin, "GRANT SHOW DATABASES ON *.* TO '" + user + "'@'%'");
    {
        // A global privilege takes effect for new connections, so the login needs a fresh session
        // after the GRANT.
        CMySQLSession seer;
        ASSERT_EQ(seer.Open(asUser), kSessionOk);
        std::vector<CDatabaseItem> items;
        EXPECT_EQ(seer.ListDatabaseItems(items), kSessionOk);
        const auto named = [&](const std::string& name) {
            return std::find_if(items.begin(), items.end(),
                                [&](const CDatabaseItem& i) { return i.Name == name; });
        };
        // The mysql database must be in the list before its entry is looked into, since named
        // returns the end iterator for an unknown name.
        ASSERT_NE(named("mysql"), items.end());
        EXPECT_TRUE(named("mysql")->arrTableList.empty());
        ASSERT_NE(named(db), items.end());
        EXPECT_EQ(named(db)->arrTableList.size(), 1u);
    }

    admin.Execute("DROP USER '" + user + "'@'%'");
    admin.Execute("DROP DATABASE " + db);
}

// The sink refuses the line numbered stopAtSql. The dump must then return 2, and a call count
// equal to that number shows that no further line was offered after the refusal.
TEST(DumperObjects, StopsAtTheFirstRefusal) {
    CMySQLSession s;
    ASSERT_OPEN_SESSION(s);
    const std::string db = testserver::UniqueDatabaseName();
    ASSERT_NO_FATAL_FAILURE(CreateObjects(s, db));
    RecordingSink sink;
    PrepareDumper(s.Dumper, sink, CBackupObjectsBlock{});
    for (int at = 1; at <= 4; ++at) {
        SCOPED_TRACE(at);
        sink.Clear();
        sink.stopAtSql = at;
        EXPECT_EQ(s.Dumper.DumpProcedure(db, "p_fill"), 2);
        EXPECT_EQ(sink.sqlCalls, at);
        // Clearing also resets the call count, without which the trigger's calls would be added to
        // those of the procedure.
        sink.Clear();
        sink.stopAtSql = at;
        EXPECT_EQ(s.Dumper.DumpTrigger("", db, "trigger"), 2);
        EXPECT_EQ(sink.sqlCalls, at);
    }
    s.Execute("DROP DATABASE " + db);
}

}  // namespace
