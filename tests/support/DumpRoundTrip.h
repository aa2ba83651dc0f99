#pragma once
// Helpers of the dump round-trip tests: run a dump file through the mariadb command-line client
// on the first test server, and read a table's values as raw bytes to compare them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/MySQLSession.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace roundtrip {

// The statements a sink received, as one file body.
inline std::string Join(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += l;
    return all;
}

// Feeds `sql` to the mariadb client with `database` as its default database, as a user would
// restore a backup file. The client's exit status; `output` gets what it printed.
inline int RunClient(const std::string& database, const std::string& sql, std::string& output,
                     const std::string& extraOptions = "") {
    testsupport::TempFolder folder;
    const std::string file = folder / "dump.sql";
    testsupport::WriteBytes(file, sql);
    const CConnectionBlock c = testserver::Connection();
    const std::string command = "MYSQL_PWD='" + c.Password + "' /usr/bin/mariadb --no-defaults " +
                                extraOptions + " -h " + c.Host + " -P " + std::to_string(c.Port) +
                                " -u " + c.Username + " " + database + " < " + file + " 2>&1";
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

}  // namespace roundtrip
