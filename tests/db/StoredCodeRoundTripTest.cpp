// Stored code is the user's text: procedures, functions, triggers, events and views must come
// back byte for byte (comments, blank lines, tabs, line ends, line feeds inside string
// literals) through every path that carries them to the second server: a full backup or a
// chain with a fragment restored by the restore task or by the mariadb client, and the server
// and database copies. Some objects are made after the chain's full backup, so that they reach
// the destination through the fragment; the others through the full backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "engine/sql/BackupFileSet.h"
#include "support/DumpRoundTrip.h"
#include "support/TaskRuns.h"

namespace {

namespace fs = std::filesystem;
using roundtrip::Quoted;
using roundtrip::RawRows;

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Made before the full backup.
const char* const kObjects[] = {
    "CREATE TABLE t (id INT PRIMARY KEY, note VARCHAR(100))",
    "CREATE TABLE audit (msg TEXT)",
    "CREATE FUNCTION f_lf() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a\nb'",
    "CREATE FUNCTION f_crlf() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a\r\nb'",
    "CREATE PROCEDURE p_comments(IN n INT)\n"
    "BEGIN\n"
    "\t-- a dash comment; it ends the line\n"
    "\t# a hash comment\n"
    "\t/* a block\n"
    "\t   comment; of two lines */\n"
    "\n"
    "\tSELECT '-- no comment', n;  \n"
    "\n"
    "\tIF n > 0 THEN\n"
    "\t\tSELECT 'x';\n"
    "\tEND IF;\n"
    "END",
    // Written by a client whose lines end in CR LF.
    "CREATE FUNCTION f_body(x INT) RETURNS INT DETERMINISTIC\r\n"
    "BEGIN\r\n"
    "  DECLARE y INT DEFAULT x;\r\n"
    "  RETURN y * 2;\r\n"
    "END",
    "CREATE TRIGGER tr_t BEFORE INSERT ON t FOR EACH ROW\n"
    "BEGIN\n"
    "  SET NEW.note = CONCAT(NEW.note, '\n');\n"
    "  INSERT INTO audit VALUES ('ins;');\n"
    "END",
    "CREATE EVENT e_tidy ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO\n"
    "BEGIN\n"
    "  DELETE FROM audit; -- tidy\n"
    "END",
    "CREATE VIEW v_t AS SELECT id,\n  CONCAT(note, 'x\ny') AS n2\nFROM t",
    // A text that ends in a line comment: a terminator right after it would be part of it.
    "CREATE PROCEDURE p_tail()\nBEGIN\n  SELECT 1;\nEND -- the end; no terminator here",
};

// Made after the full backup: a chain carries them in its fragment.
const char* const kLaterObjects[] = {
    "CREATE PROCEDURE later()\n"
    "BEGIN\n"
    "\t-- made after the full backup, costs 5$$\n"
    "\tSELECT 1;\r\n"
    "\tSELECT 'a$$b';\n"
    "END",
    "CREATE OR REPLACE FUNCTION f_body(x INT) RETURNS INT DETERMINISTIC\n"
    "BEGIN\n"
    "\tRETURN x * 3; /* replaced */\n"
    "END",
    "CREATE TRIGGER tr_later AFTER UPDATE ON t FOR EACH ROW\n"
    "BEGIN\n"
    "  INSERT INTO audit VALUES (CONCAT('upd', '\r\n'));\n"
    "END",
    "CREATE EVENT e_later ON SCHEDULE AT '2031-01-01 00:00:00' ON COMPLETION PRESERVE DISABLE "
    "DO\n"
    "BEGIN\n"
    "\tINSERT INTO audit VALUES ('later');\n"
    "END",
    "CREATE OR REPLACE VIEW v_t AS SELECT id AS k,\n\tnote FROM t",
    "CREATE PROCEDURE later_tail() SELECT 2 # ends in a hash comment",
};

enum class Carrier { kFiles, kServerCopy, kDatabaseCopy };
enum class Restorer { kTask, kClient, kNone };

class StoredCodeRoundTrip : public taskruns::TwoServerTaskTest {
  protected:
    // The stored code of `db` in hexadecimal: the definitions information_schema holds, every
    // column of SHOW CREATE that is not a time, and what the functions return.
    std::map<std::string, std::string> StoredCode(CMySQLSession& s) {
        std::map<std::string, std::string> out;
        const std::string schema = "'" + db + "'";
        auto add = [&](const std::string& kind, const std::string& query) {
            for (const roundtrip::Row& r : RawRows(s, query))
                out[kind + " " + r[0].value_or("") + " definition"] = r[1].value_or("NULL");
        };
        add("ROUTINE",
            "SELECT ROUTINE_NAME, HEX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES "
            "WHERE ROUTINE_SCHEMA = " +
                schema);
        add("TRIGGER",
            "SELECT TRIGGER_NAME, HEX(ACTION_STATEMENT) FROM information_schema.TRIGGERS "
            "WHERE TRIGGER_SCHEMA = " +
                schema);
        add("EVENT",
            "SELECT EVENT_NAME, HEX(EVENT_DEFINITION) FROM information_schema.EVENTS WHERE "
            "EVENT_SCHEMA = " +
                schema);
        add("VIEW",
            "SELECT TABLE_NAME, HEX(VIEW_DEFINITION) FROM information_schema.VIEWS WHERE "
            "TABLE_SCHEMA = " +
                schema);
        for (const auto& [key, text] : roundtrip::Definitions(s, db))
            out[key + " SHOW CREATE"] = Hex(text);
        const std::string q = Quoted(db);
        out["results"] = roundtrip::Value(s, "SELECT CONCAT_WS(',', HEX(" + q + ".f_lf()), HEX(" +
                                                 q + ".f_crlf()), " + q + ".f_body(2))");
        return out;
    }

    // Every backup file of the task's chain, in chain order.
    std::vector<std::string> ChainFiles() {
        CBackupHistoryRecord record;
        EXPECT_EQ(ReadLastHistory(data.Path() + "History/" + task.HistoryFilePath, record), 0);
        return record.FileList;
    }

    void Restore(Restorer how, const std::vector<std::string>& files) {
        if (how == Restorer::kClient) {
            // The client's own comment stripping and its CR LF translation off: it then sends
            // every byte as the file holds it.
            for (const std::string& file : files) {
                std::string output;
                EXPECT_EQ(
                    roundtrip::RunClientOn(taskruns::kSecond, "", testsupport::ReadBytes(file),
                                           output, "--comments --binary-mode"),
                    0)
                    << file << "\n"
                    << output;
            }
            return;
        }
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        std::string errors;
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    }
};

TEST_F(StoredCodeRoundTrip, DefinitionsComeBackByteForByte) {
    struct Case {
        const char* name;
        Carrier carrier;
        bool fragment;  // the later objects reach the destination in a fragment
        Restorer restorer;
    };
    const Case cases[] = {
        {"full backup, restore task", Carrier::kFiles, false, Restorer::kTask},
        {"full backup, mariadb client", Carrier::kFiles, false, Restorer::kClient},
        {"fragment, restore task", Carrier::kFiles, true, Restorer::kTask},
        {"fragment, mariadb client", Carrier::kFiles, true, Restorer::kClient},
        {"server copy", Carrier::kServerCopy, false, Restorer::kNone},
        {"server copy, fragment", Carrier::kServerCopy, true, Restorer::kNone},
        {"database copy", Carrier::kDatabaseCopy, false, Restorer::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        fs::remove_all(OutputFolder());
        fs::remove_all(data.Path() + "History");
        fs::create_directories(data.Path() + "History");
        for (const char* sql : kObjects)
            ASSERT_NO_FATAL_FAILURE(roundtrip::Exec(source, sql));
        if (!c.fragment) {
            for (const char* sql : kLaterObjects)
                ASSERT_NO_FATAL_FAILURE(roundtrip::Exec(source, sql));
        }
        ASSERT_NO_FATAL_FAILURE(MakeTask(c.carrier == Carrier::kFiles ? kTaskBackupToFiles
                                         : c.carrier == Carrier::kServerCopy
                                             ? kTaskBackupToServer
                                             : kTaskBackupToDatabase));
        task.BackupOptions.BackupType = c.fragment ? kBackupIncremental : kBackupFull;
        task.DestCurDBName = db;
        std::string errors;
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        if (c.fragment) {
            for (const char* sql : kLaterObjects)
                ASSERT_NO_FATAL_FAILURE(roundtrip::Exec(source, sql));
            taskruns::NextSecond();
            ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        }
        if (c.carrier == Carrier::kFiles) {
            const std::vector<std::string> files = ChainFiles();
            ASSERT_EQ(files.size(), c.fragment ? 2u : 1u);
            Restore(c.restorer, files);
        }
        const auto expected = StoredCode(source);
        ASSERT_EQ(expected.count("ROUTINE later definition"), 1u);
        EXPECT_EQ(expected.at("results"), "610A62,610D0A62,6");
        const auto restored = StoredCode(target);
        for (const auto& [key, hex] : expected) {
            const auto found = restored.find(key);
            EXPECT_EQ(found != restored.end() ? found->second : "<missing>", hex) << key;
        }
        EXPECT_EQ(restored.size(), expected.size());
    }
}

// Code made under NO_BACKSLASH_ESCAPES whose strings end in a backslash, and rows a
// STATEMENT-format session wrote under that mode: the full backup holds the first, its fragment
// the second, and the restore task brings both back as the client does.
TEST_F(StoredCodeRoundTrip, CodeAndStatementsUnderNoBackslashEscapesComeBack) {
    const char* const kBefore[] = {
        "CREATE TABLE t (id INT PRIMARY KEY, note VARCHAR(100))",
        "INSERT INTO t VALUES (1, 'a\\\\b')",
        "CREATE TABLE t2 (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB",
        "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
        "CREATE PROCEDURE p_nbe() SELECT 'p\\', \"q\\\"",
        "CREATE FUNCTION f_nbe() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'f\\'",
        "CREATE TRIGGER tr_nbe BEFORE INSERT ON t FOR EACH ROW\n"
        "  SET NEW.note = CONCAT(NEW.note, '\\')",
        "CREATE EVENT e_nbe ON SCHEDULE AT '2031-01-01 00:00:00' ON COMPLETION PRESERVE "
        "DISABLE DO INSERT INTO t VALUES (9, 'e\\')",
        "CREATE VIEW v_nbe AS SELECT 'v\\' AS v",
        "INSERT INTO t VALUES (2, 'b\\')",
        "SET SESSION sql_mode = DEFAULT",
    };
    const char* const kLater[] = {
        "SET SESSION binlog_format = 'STATEMENT'",
        "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
        "INSERT INTO t VALUES (3, 'c\\')",
        // Rows a restore may join into one INSERT.
        "INSERT INTO t2 VALUES (1, 'x\\')",
        "INSERT INTO t2 VALUES (2, 'y\\'), (3, '\\')",
        "CREATE PROCEDURE p_later() SELECT 'l\\'",
        "SET SESSION sql_mode = DEFAULT",
        "INSERT INTO t VALUES (4, 'it\\'s\\\\')",
        "SET SESSION binlog_format = DEFAULT",
    };
    const auto contents = [this](CMySQLSession& s) {
        const std::string schema = "'" + db + "'";
        std::vector<roundtrip::Row> all;
        for (const std::string& query : {
                 "SELECT ROUTINE_NAME, SQL_MODE, HEX(ROUTINE_DEFINITION) FROM "
                 "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                     schema + " ORDER BY 1",
                 "SELECT TRIGGER_NAME, SQL_MODE, HEX(ACTION_STATEMENT) FROM "
                 "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                     schema + " ORDER BY 1",
                 "SELECT EVENT_NAME, SQL_MODE, HEX(EVENT_DEFINITION) FROM "
                 "information_schema.EVENTS WHERE EVENT_SCHEMA = " +
                     schema + " ORDER BY 1",
                 "SELECT * FROM " + Quoted(db) + ".v_nbe",
                 "SELECT id, HEX(note) FROM " + Quoted(db) + ".t ORDER BY 1",
                 "SELECT id, HEX(v) FROM " + Quoted(db) + ".t2 ORDER BY 1",
             }) {
            for (roundtrip::Row& row : RawRows(s, query))
                all.push_back(std::move(row));
        }
        return all;
    };
    for (const char* sql : kBefore)
        ASSERT_NO_FATAL_FAILURE(roundtrip::Exec(source, sql));
    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
    task.BackupOptions.BackupType = kBackupIncremental;
    std::string errors;
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    for (const char* sql : kLater)
        ASSERT_NO_FATAL_FAILURE(roundtrip::Exec(source, sql));
    taskruns::NextSecond();
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    const std::vector<std::string> files = ChainFiles();
    ASSERT_EQ(files.size(), 2u);
    // The fragment holds the statement as the session logged it, under its mode.
    EXPECT_NE(testsupport::ReadBytes(files[1]).find("INSERT INTO t VALUES (3, 'c\\')"),
              std::string::npos);

    const std::vector<roundtrip::Row> expected = contents(source);
    ASSERT_EQ(expected.back(), (roundtrip::Row{"3", Hex("\\")}));
    for (const Restorer how : {Restorer::kTask, Restorer::kClient}) {
        SCOPED_TRACE(how == Restorer::kTask ? "restore task" : "mariadb client");
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        Restore(how, files);
        EXPECT_EQ(contents(target), expected);
    }
}

}  // namespace
