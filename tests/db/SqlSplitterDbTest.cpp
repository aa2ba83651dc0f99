#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "support/TestServer.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Value(CMySQLSession& s, const std::string& sql) {
    std::string v;
    EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
    return v;
}

}  // namespace

// What the splitter hands over must mean to the server exactly what the script meant: string
// values with line ends (one of them ending in the delimiter), every byte value, and routines
// with comments and multi-line strings in their bodies. In our backup files every byte counts;
// in a script of the client the CR of each CR LF is dropped, as the client drops it.
TEST(SqlSplitterDb, StatementsRestoreTheScriptsValuesByteForByte) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    const std::string db = testserver::UniqueDatabaseName();

    const std::string multiLine = "first line;\r\nsecond; line;\r\n-- not a comment;\n";
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    std::string allBytesLiteral;  // the escapes of a dump: NUL, quote and backslash
    for (char c : allBytes) {
        if (c == '\0') {
            allBytesLiteral += "\\0";
        } else if (c == '\'' || c == '\\') {
            allBytesLiteral += '\\';
            allBytesLiteral += c;
        } else {
            allBytesLiteral += c;
        }
    }

    const std::string script =
        "-- a script as a user or a dump would write it\r\n"
        "DROP DATABASE IF EXISTS `" +
        db +
        "`;\r\n"
        "CREATE DATABASE `" +
        db +
        "`;\r\n"
        "USE `" +
        db +
        "`;\r\n"
        "CREATE TABLE t (\r\n"
        "  id INT PRIMARY KEY, -- the key; it's numeric\r\n"
        "  v LONGBLOB # raw bytes\r\n"
        ");\r\n"
        "INSERT INTO t VALUES (1, '" +
        multiLine +
        "');\r\n"
        "INSERT INTO t VALUES (2, _binary'" +
        allBytesLiteral +
        "');\r\n"
        "INSERT INTO t VALUES (3, \"dq;\r\n\"), /* a comment;\r\n */ (4, 'x');\r\n"
        "DELIMITER $$\r\n"
        "CREATE PROCEDURE p(OUT r TEXT)\r\n"
        "BEGIN\r\n"
        "  -- the result; \"quoted\"\r\n"
        "  SET r = CONCAT('a;\r\n', 'b$$\r\n');\r\n"
        "END$$\r\n"
        "DELIMITER ;\r\n"
        "CALL p(@r);\r\n";

    // The value `ours` holds as a script of the client holds it.
    const auto clients = [](std::string value) {
        for (size_t at = value.find("\r\n"); at != std::string::npos; at = value.find("\r\n", at))
            value.erase(at, 1);
        return value;
    };
    for (const bool ourFile : {true, false}) {
        SCOPED_TRACE(ourFile ? "our backup file" : "a script of the client");
        const auto as = [&](const std::string& value) { return ourFile ? value : clients(value); };
        CSqlScriptParser parser;
        ASSERT_GE(parser.SplitStatements(nullptr, (ourFile ? "-- Brisklyn 5.8\r\n" : "") + script),
                  0);
        std::vector<std::string> statements;
        parser.GetStatements(statements);
        ASSERT_EQ(statements.size(), 9u);
        for (const auto& sql : statements) {
            ASSERT_EQ(session.Execute(sql), kSessionOk) << sql;
        }

        EXPECT_EQ(Value(session, "SELECT HEX(v) FROM t WHERE id = 1"), Hex(as(multiLine)));
        EXPECT_EQ(Value(session, "SELECT HEX(v) FROM t WHERE id = 2"), Hex(allBytes));
        EXPECT_EQ(Value(session, "SELECT HEX(v) FROM t WHERE id = 3"), Hex(as("dq;\r\n")));
        EXPECT_EQ(Value(session, "SELECT COUNT(*) FROM t"), "4");
        EXPECT_EQ(Value(session, "SELECT HEX(@r)"), Hex(as("a;\r\nb$$\r\n")));
        EXPECT_EQ(session.Execute("DROP DATABASE `" + db + "`"), kSessionOk);
    }
}
