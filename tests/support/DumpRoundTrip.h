#pragma once
// Helpers of the dump round-trip tests: the fixture objects and values a dump must carry, run a
// dump file through the mariadb command-line client on a test server, and read what a database
// holds (raw values, checksums, definitions) to compare it with its restored copy.
#include <gtest/gtest.h>
#include <mysql.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace roundtrip {

// The settings a backup run gives the dumper before its first object (terminators written), with
// failures ending the dump so that each test sees its failure's own event.
inline void PrepareDumper(CMySQLDumper& d, CMySQLCallBackBase& sink,
                          const CBackupObjectsBlock& block) {
    d.UseBackupSettings(&sink, 1, block.AdvancedSettings);
    d.ContinueEvenIfError = 0;
}

// The statements a sink received, as one file body.
inline std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += l;
    return all;
}

// Runs a shell command: its exit status (-1 when it could not run or did not exit), `output`
// what it printed.
inline int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Feeds `sql` to the mariadb client on the server of `prefix` (testserver::Connection) with
// `database` as its default database (none when empty), as a user would restore a backup file.
// The client's exit status; `output` gets what it printed.
// The same for the file at `path`, the client working in the file's folder (where it reads
// the relative names of the file's source commands from, as the restore task does).
inline int RunClientOnFile(const std::string& prefix, const std::string& database,
                           const std::string& path, std::string& output,
                           const std::string& extraOptions = "") {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const CConnectionBlock c = testserver::Connection(prefix);
    const std::string command = "cd '" + folder + "' && MYSQL_PWD='" + c.Password +
                                "' /usr/bin/mariadb --no-defaults " + extraOptions + " -h " +
                                c.Host + " -P " + std::to_string(c.Port) + " -u " + c.Username +
                                " " + database + " < '" + path + "' 2>&1";
    return RunCommand(command, output);
}

inline int RunClientOn(const std::string& prefix, const std::string& database,
                       const std::string& sql, std::string& output,
                       const std::string& extraOptions = "") {
    testsupport::TempFolder folder;
    const std::string file = folder / "dump.sql";
    testsupport::WriteBytes(file, sql);
    return RunClientOnFile(prefix, database, file, output, extraOptions);
}

// RunClientOn the first test server.
inline int RunClient(const std::string& database, const std::string& sql, std::string& output,
                     const std::string& extraOptions = "") {
    return RunClientOn("BRISKLYN_TEST", database, sql, output, extraOptions);
}

using Row = std::vector<std::optional<std::string>>;

// Every row of `query` with its values as the server stores them (no character-set
// conversion), NULL as nullopt.
inline std::vector<Row> RawRows(CMySQLSession& s, const std::string& query) {
    std::vector<Row> rows;
    MYSQL* m = s.Handle();
    EXPECT_EQ(mysql_query(m, "SET character_set_results = NULL"), 0) << mysql_error(m);
    EXPECT_EQ(mysql_query(m, query.c_str()), 0) << query << ": " << mysql_error(m);
    MYSQL_RES* result = mysql_store_result(m);
    if (result != nullptr) {
        const unsigned int count = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            Row r;
            for (unsigned int i = 0; i < count; ++i) {
                if (row[i] == nullptr)
                    r.emplace_back(std::nullopt);
                else
                    r.emplace_back(std::string(row[i], lengths[i]));
            }
            rows.push_back(std::move(r));
        }
        mysql_free_result(result);
    }
    EXPECT_EQ(mysql_query(m, "SET character_set_results = DEFAULT"), 0);
    return rows;
}

// One value of `query`'s first row and column ("" for none).
inline std::string Value(CMySQLSession& s, const std::string& query) {
    const std::vector<Row> rows = RawRows(s, query);
    if (rows.empty() || rows[0].empty() || !rows[0][0])
        return "";
    return *rows[0][0];
}

// Runs one statement (UTF-8 text); a failure fails the test.
inline void Exec(CMySQLSession& s, const std::string& sql) {
    ASSERT_EQ(s.Execute(sql, ExecuteResults::FetchAndFree, ExecuteText::Utf8), kSessionOk) << sql;
}

// Drops and creates `db` (with `options` such as "CHARACTER SET latin1") and makes it current.
inline void ResetDatabase(CMySQLSession& s, const std::string& db,
                          const std::string& options = "") {
    ASSERT_NO_FATAL_FAILURE(Exec(s, "DROP DATABASE IF EXISTS `" + db + "`"));
    ASSERT_NO_FATAL_FAILURE(Exec(s, "CREATE DATABASE `" + db + "` " + options));
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
}

// All 256 byte values as a hex literal, ascending or descending.
inline std::string AllBytesHex(bool reversed = false) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int i = 0; i < 256; ++i) {
        const int b = reversed ? 255 - i : i;
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Into the current database: one table of every column kind and three tables of one
// character set each, with the awkward values a dump must carry: NULL, empty values, quotes,
// backslashes, control bytes, all 256 byte values, latin1 and four-byte UTF-8 text, numeric
// extremes (tables mixed, latin, unicode, bin).
inline void AddValueTables(CMySQLSession& s) {
    Exec(s,
         "CREATE TABLE mixed (id INT NOT NULL PRIMARY KEY, ti TINYINT, si SMALLINT UNSIGNED, "
         "mi MEDIUMINT, bi BIGINT UNSIGNED, de DECIMAL(30,10), fl FLOAT, db DOUBLE, b1 BIT(1), "
         "b64 BIT(64), d DATE, dt DATETIME(6), ts TIMESTAMP(3) NULL DEFAULT NULL, tm TIME(2), "
         "y YEAR, ch CHAR(10), vc VARCHAR(300), tx TEXT, u VARCHAR(100) CHARACTER SET utf8mb4, "
         "u3 VARCHAR(100) CHARACTER SET utf8mb3, bn BINARY(4), vb VARBINARY(300), bl BLOB, "
         "lb LONGBLOB, en ENUM('a','b','é'), st SET('x','y'), js JSON, g POINT NULL) "
         "DEFAULT CHARSET=latin1");
    const std::string all = AllBytesHex();
    const std::string quotes = "'a\\'b\"c\\\\d`e'";
    const std::string controls = "CONCAT('x', CHAR(0), 'y', CHAR(13), CHAR(10), CHAR(26), CHAR(9))";
    Exec(s, "INSERT INTO mixed (id) VALUES (1)");
    Exec(s,
         "INSERT INTO mixed VALUES (2, 0, 0, 0, 0, 0, 0, 0, b'0', 0, '1000-01-01', "
         "'1000-01-01 00:00:00', NULL, '00:00:00', 1901, '', '', '', '', '', '', '', '', '', "
         "'a', '', '[]', NULL)");
    Exec(s, "INSERT INTO mixed (id, ch, vc, tx, u, u3, vb, bl) VALUES (3, " + quotes + ", " +
                quotes + ", " + quotes + ", " + quotes + ", " + quotes + ", " + quotes + ", " +
                quotes + ")");
    Exec(s, "INSERT INTO mixed (id, vc, tx, u, vb, bl) VALUES (4, " + controls + ", " + controls +
                ", " + controls + ", " + controls + ", " + controls + ")");
    Exec(s, "INSERT INTO mixed (id, bn, vc, tx, vb, bl, lb) VALUES (5, 0x00FF7F80, _latin1 " + all +
                ", _latin1 " + all + ", " + all + ", " + all + ", CONCAT(" + all + ", " + all +
                "))");
    Exec(s,
         "INSERT INTO mixed (id, ch, vc, tx, u, u3, en, st, js) VALUES (6, 'é', 'é', 'é', "
         "'é😀', 'é', 'é', 'x,y', '{\"k\": \"é😀\"}')");
    Exec(s,
         "INSERT INTO mixed (id, ti, si, mi, bi, de, fl, db, b1, b64, d, dt, ts, tm, y, g) VALUES "
         "(7, -128, 65535, -8388608, 18446744073709551615, -12345678901234567890.1234567890, "
         "1.17549e-38, -1.7976931348623157e308, 1, 0xFFFFFFFFFFFFFFFF, '9999-12-31', "
         "'2024-02-29 23:59:59.999999', '2038-01-19 03:14:07.999', '-838:59:59.00', 2155, "
         "POINT(1.5, -2.25))");
    Exec(s,
         "INSERT INTO mixed (id, vc, u, bl) SELECT 99 + seq, CONCAT('row ', seq), "
         "CONCAT('ü', seq), UNHEX(MD5(seq)) FROM seq_1_to_25");

    Exec(s,
         "CREATE TABLE latin (id INT PRIMARY KEY, c VARCHAR(300), t TEXT, ch CHAR(255)) "
         "DEFAULT CHARSET=latin1");
    Exec(s, "INSERT INTO latin VALUES (1, _latin1 " + all + ", _latin1 " + AllBytesHex(true) +
                ", _latin1 0x27225C00E9), (2, 'é', '', NULL)");

    Exec(s, "CREATE TABLE unicode (id INT PRIMARY KEY, s VARCHAR(50), t TEXT) CHARSET=utf8mb4");
    Exec(s, "INSERT INTO unicode VALUES (1, 'é😀中文', '\\'\"\\\\'), (2, '', NULL)");

    Exec(s, "CREATE TABLE bin (id INT PRIMARY KEY, b VARBINARY(300), bt BIT(8))");
    Exec(s, "INSERT INTO bin SELECT seq, CHAR(seq USING binary), seq FROM seq_0_to_255");
}

// Into the current database: views that use views and a function created after them, a
// trigger named by a reserved word, routines and an event whose bodies hold ';', quotes and a
// "$" sign (tables t and log, function f_quote, views v_a -> v_b -> v_c, trigger `trigger`,
// procedure p_fill, event e_tick). Run with the session's time_zone at '+00:00'.
inline void AddObjects(CMySQLSession& s) {
    Exec(s, "CREATE TABLE t (a INT, b VARCHAR(20))");
    Exec(s, "CREATE TABLE log (msg VARCHAR(200))");
    Exec(s,
         "CREATE FUNCTION f_quote(s VARCHAR(20)) RETURNS VARCHAR(50) DETERMINISTIC\n"
         "BEGIN\n  DECLARE r VARCHAR(50);\n  SET r = CONCAT('''', s, '\";$');\n  RETURN r;\nEND");
    Exec(s, "CREATE VIEW v_c AS SELECT a, b FROM t");
    Exec(s, "CREATE VIEW v_b AS SELECT a, b FROM v_c WHERE a > 0");
    Exec(s, "CREATE VIEW v_a AS SELECT a, f_quote(b) AS q FROM v_b WITH CHECK OPTION");
    Exec(s,
         "CREATE TRIGGER `trigger` BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n"
         "  INSERT INTO log VALUES (CONCAT('it''s ', NEW.b, '; \"done\"'));\n"
         "  SET NEW.a = NEW.a + 1;\nEND");
    Exec(s,
         "CREATE PROCEDURE p_fill(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n"
         "  WHILE i < n DO\n    INSERT INTO t VALUES (i, 'x;y''z');\n    SET i = i + 1;\n"
         "  END WHILE;\nEND");
    Exec(s,
         "CREATE EVENT e_tick ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO "
         "INSERT INTO log VALUES ('tick;''\"')");
}

// The names of one kind of object of `db`, in name order, from information_schema: kind
// "TABLE" (base tables), "VIEW", "TRIGGER", "FUNCTION", "PROCEDURE" or "EVENT".
inline std::vector<std::string> ObjectNames(CMySQLSession& s, const std::string& db,
                                            const std::string& kind) {
    const std::string schema = "'" + db + "'";
    std::string query;
    if (kind == "TABLE" || kind == "VIEW") {
        query = "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + schema +
                " AND TABLE_TYPE=" + (kind == "TABLE" ? "'BASE TABLE'" : "'VIEW'");
    } else if (kind == "TRIGGER") {
        query =
            "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + schema;
    } else if (kind == "EVENT") {
        query = "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + schema;
    } else {
        query =
            "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + schema +
            " AND ROUTINE_TYPE='" + kind + "'";
    }
    std::vector<std::string> names;
    for (const Row& r : RawRows(s, query + " ORDER BY 1"))
        names.push_back(r[0].value_or(""));
    return names;
}

// `name` between backquotes, backquotes inside doubled.
inline std::string Quoted(const std::string& name) {
    std::string q = "`";
    for (char c : name) {
        q += c;
        if (c == '`')
            q += '`';
    }
    return q + "`";
}

// CHECKSUM TABLE of every base table of `db`, by table name.
inline std::map<std::string, std::string> Checksums(CMySQLSession& s, const std::string& db) {
    std::map<std::string, std::string> out;
    for (const std::string& table : ObjectNames(s, db, "TABLE")) {
        const auto rows = RawRows(s, "CHECKSUM TABLE " + Quoted(db) + "." + Quoted(table));
        out[table] = rows.empty() || !rows[0][1] ? "<none>" : *rows[0][1];
    }
    return out;
}

// SHOW CREATE of every table, view, trigger, routine and event of `db`, by "KIND name": the
// definition with the settings stored with it (sql_mode, time zone, character sets), its
// columns joined by "|", a trigger's creation time left out. Read with `db` current: names of
// the current database are shown unqualified, so a copy under another name compares equal.
inline std::map<std::string, std::string> Definitions(CMySQLSession& s, const std::string& db) {
    std::map<std::string, std::string> out;
    EXPECT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    for (const std::string kind : {"TABLE", "VIEW", "TRIGGER", "FUNCTION", "PROCEDURE", "EVENT"}) {
        for (const std::string& name : ObjectNames(s, db, kind)) {
            const auto rows = RawRows(s, "SHOW CREATE " + kind + " " + Quoted(name));
            std::string text = "<none>";
            if (!rows.empty()) {
                text.clear();
                // Column 6 of a trigger is the time it was created.
                const size_t columns = kind == "TRIGGER" ? 6 : rows[0].size();
                for (size_t i = 1; i < columns && i < rows[0].size(); ++i)
                    text += rows[0][i].value_or("NULL") + "|";
            }
            out[kind + " " + name] = text;
        }
    }
    return out;
}

}  // namespace roundtrip
