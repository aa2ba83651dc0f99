#pragma once
// Round trips through the binary log of the test server: note where the log stands, change a
// database, read the events the server wrote from its binary-log files on disk, convert them,
// and replay the statements of the transactions that touched the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFile.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogSourceConnection.h"
#include "engine/binlog/BinlogTableChanges.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"

namespace binlogtest {

struct LogPosition {
    std::string file;
    uint64_t position = 0;
};

inline std::string QueryValue(CMySQLSession& session, const std::string& sql, int column = 0) {
    std::string value;
    if (session.Execute(sql, ExecuteResults::Keep) != kSessionOk) {
        ADD_FAILURE() << sql;
        return value;
    }
    MYSQL_RES* result = mysql_use_result(session.Handle());
    if (result == nullptr)
        return value;
    if (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        if (row[column] != nullptr)
            value.assign(row[column], lengths[column]);
        while (mysql_fetch_row(result) != nullptr) {
        }
    }
    mysql_free_result(result);
    session.Dumper.DrainResults();
    return value;
}

inline LogPosition CurrentPosition(CMySQLSession& session) {
    return {QueryValue(session, "SHOW MASTER STATUS", 0),
            std::stoull(QueryValue(session, "SHOW MASTER STATUS", 1))};
}

inline int FileNumber(const std::string& name) {
    return std::atoi(name.substr(name.rfind('.') + 1).c_str());
}

// The whole log files of the test server from `first` to the one it writes now, each with its
// name.
inline std::vector<std::pair<std::string, std::string>> LogFilesFrom(CMySQLSession& session,
                                                                     const std::string& first) {
    const std::string base = QueryValue(session, "SELECT @@log_bin_basename");
    const std::string folder = base.substr(0, base.rfind('/') + 1);
    const std::string stem = first.substr(0, first.rfind('.') + 1);
    const LogPosition now = CurrentPosition(session);
    std::vector<std::pair<std::string, std::string>> files;
    for (int n = FileNumber(first); n <= FileNumber(now.file); ++n) {
        char number[32];
        std::snprintf(number, sizeof number, "%06d", n);
        const std::string name = stem + number;
        std::ifstream in(folder + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty()) << folder + name;
        files.emplace_back(name, std::move(bytes));
    }
    return files;
}

// Where the log files `files` (LogFilesFrom: up to where the log stands now) of the server of
// `session` changed tables, as a backup reads them before it converts.
inline void ScanLogFiles(CMySQLSession& session,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         CBinlogTableChanges& changes) {
    CBinlogChangeScanner scanner(changes);
    CServerCollations collations;
    EXPECT_EQ(collations.Load(session.Handle()), 0);
    scanner.SetServerCollations(std::move(collations));
    CBinlogPlace last = 0;
    for (const auto& [name, bytes] : files) {
        CBinlogFileReader reader(bytes);
        std::string_view event;
        uint64_t offset = 0;
        while (reader.Next(event, offset) == CBinlogFileReader::kEvent) {
            last = BinlogPlace(name, offset + event.size());
            EXPECT_EQ(scanner.Feed(reinterpret_cast<const unsigned char*>(event.data()),
                                   static_cast<uint32_t>(event.size()), last),
                      kBinlogParsed)
                << scanner.ErrorText();
        }
    }
    changes.SetReadTo(last);
}

// The statements of the transactions (MariaDB GTID groups) between two log positions that
// touched `database`, converted by one decoder fed with every event of the files from their
// start. `events` (when given) gets every event of the range.
inline std::vector<std::string> ConvertLogRange(CMySQLSession& session, const LogPosition& from,
                                                const LogPosition& to, const std::string& database,
                                                std::vector<std::string>* events = nullptr) {
    CBinlogDecoder decoder;
    CServerCollations collations;
    EXPECT_EQ(collations.Load(session.Handle()), 0);
    decoder.SetServerCollations(std::move(collations));
    // The source as the binary-log backup asks it (keys, system versioning), and where the
    // log changed its tables, read up to where it stands now.
    CBinlogSourceConnection source(session.Handle());
    decoder.SetSource(&source);
    const std::vector<std::pair<std::string, std::string>> files = LogFilesFrom(session, from.file);
    CBinlogTableChanges changes;
    ScanLogFiles(session, files, changes);
    decoder.SetTableChanges(&changes);
    std::vector<std::string> out;
    std::vector<std::string> group;
    bool touched = false;
    auto close = [&]() {
        if (touched)
            out.insert(out.end(), group.begin(), group.end());
        group.clear();
        touched = false;
    };
    for (const auto& [name, bytes] : files) {
        if (FileNumber(name) > FileNumber(to.file))
            break;
        CBinlogFileReader reader(bytes);
        std::string_view event;
        uint64_t offset = 0;
        while (reader.Next(event, offset) == CBinlogFileReader::kEvent) {
            const bool first = FileNumber(name) == FileNumber(from.file);
            const bool last = FileNumber(name) == FileNumber(to.file);
            if (last && offset >= to.position)
                break;
            const auto* p = reinterpret_cast<const unsigned char*>(event.data());
            const uint32_t length = static_cast<uint32_t>(event.size());
            decoder.SetLogPlace(BinlogPlace(name, offset + length));
            if (first && offset < from.position) {
                EXPECT_EQ(decoder.TrackEvent(p, length), 0) << decoder.ErrorText();
                continue;
            }
            if (events != nullptr)
                events->emplace_back(event);
            const int type = p[binlog::kHeaderType];
            if (type == binlog::kGtidEvent)
                close();
            std::vector<std::string> statements;
            std::vector<uint32_t> lengths;
            const int rc = decoder.EventToSql(statements, lengths, session.Handle(), p, length);
            EXPECT_GE(rc, 0) << name << " at " << offset << ": " << decoder.ErrorText();
            if (type == binlog::kQueryEvent && decoder.Parser().QueryDatabase() == database)
                touched = true;
            if (type == binlog::kTableMapEvent && decoder.Database() == database)
                touched = true;
            group.insert(group.end(), statements.begin(), statements.end());
        }
        EXPECT_TRUE(reader.Error().empty()) << reader.Error();
    }
    close();
    return out;
}

// Runs every statement as a restore does, on a session opened with Connector.FoundRows set:
// the first failure fails the test with the statement and the error, and so does a replayed
// UPDATE or DELETE that found no row (CReplayRowCheck).
inline void Replay(CMySQLSession& session, const std::vector<std::string>& statements) {
    ASSERT_NE(session.Handle()->client_flag & CLIENT_FOUND_ROWS, 0u)
        << "open the replaying session with Connector.FoundRows set";
    for (const std::string& sql : statements) {
        const int rc = session.Execute(sql);
        std::string error;
        session.GetErrorText(error);
        ASSERT_EQ(rc, 0) << sql << "\n" << error;
        std::string missing;
        ASSERT_EQ(session.CheckReplayedRows(sql, missing), kReplayRowsMatched) << missing;
    }
}

// The rows `sql` returns, each as `table` + ":" and every column as " NULL" or " " and its
// hexadecimal bytes, sorted.
inline std::vector<std::string> RowLines(CMySQLSession& session, const std::string& sql,
                                         const std::string& table) {
    std::vector<std::string> rows;
    EXPECT_EQ(session.Execute(sql, ExecuteResults::Keep), kSessionOk) << sql;
    if (MYSQL_RES* result = mysql_use_result(session.Handle())) {
        const unsigned int fields = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            std::string line = table + ":";
            for (unsigned int i = 0; i < fields; ++i) {
                static const char kHex[] = "0123456789ABCDEF";
                line += " ";
                if (row[i] == nullptr) {
                    line += "NULL";
                    continue;
                }
                for (unsigned long k = 0; k < lengths[i]; ++k) {
                    const auto b = static_cast<unsigned char>(row[i][k]);
                    line += kHex[b >> 4];
                    line += kHex[b & 15];
                }
            }
            rows.push_back(line);
        }
        mysql_free_result(result);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every row of every table of `database`, each column as "NULL" or its hexadecimal bytes,
// sorted, with each table's CHECKSUM TABLE: two databases hold the same data when these match.
inline std::vector<std::string> Snapshot(CMySQLSession& session, const std::string& database) {
    std::vector<std::string> tables;
    EXPECT_EQ(session.Execute("SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = '" +
                                  database + "' ORDER BY table_name",
                              ExecuteResults::Keep),
              kSessionOk);
    if (MYSQL_RES* result = mysql_use_result(session.Handle())) {
        while (MYSQL_ROW row = mysql_fetch_row(result))
            tables.emplace_back(row[0]);
        mysql_free_result(result);
    }
    std::vector<std::string> out;
    for (const std::string& table : tables) {
        const std::string name = QuoteIdentifier(database) + "." + QuoteIdentifier(table);
        out.push_back(table + " checksum " +
                      QueryValue(session, "CHECKSUM TABLE " + name + " EXTENDED", 1));
        const std::vector<std::string> rows = RowLines(session, "SELECT * FROM " + name, table);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

// A table `t` whose triggers change the NEW values of an insert and write an AUTO_INCREMENT
// table `audit` after every insert, update and delete: what a replay must not apply twice.
inline std::vector<std::string> TableWithTriggers() {
    return {
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT, s VARCHAR(40))",
        "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, tid INT, what VARCHAR(10), v INT)",
        "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = NEW.v * 2",
        "CREATE TRIGGER t_ai AFTER INSERT ON t FOR EACH ROW "
        "INSERT INTO audit (tid, what, v) VALUES (NEW.id, 'ins', NEW.v)",
        "CREATE TRIGGER t_au AFTER UPDATE ON t FOR EACH ROW "
        "INSERT INTO audit (tid, what, v) VALUES (NEW.id, 'upd', NEW.v)",
        "CREATE TRIGGER t_ad AFTER DELETE ON t FOR EACH ROW "
        "INSERT INTO audit (tid, what, v) VALUES (OLD.id, 'del', OLD.v)",
    };
}

// A snapshot without its CHECKSUM TABLE lines: MariaDB's checksum of a table with VIRTUAL
// columns differs between copies that hold the same rows.
inline std::vector<std::string> RowsOnly(const std::vector<std::string>& snapshot) {
    std::vector<std::string> rows;
    for (const std::string& line : snapshot) {
        if (line.find(" checksum ") == std::string::npos)
            rows.push_back(line);
    }
    return rows;
}

// The lines only one of two snapshots holds, marked "-" (source only) and "+" (copy only).
inline std::string SnapshotDifference(const std::vector<std::string>& source,
                                      const std::vector<std::string>& copy) {
    std::string out;
    for (const std::string& line : source) {
        if (std::find(copy.begin(), copy.end(), line) == copy.end())
            out += "- " + line + "\n";
    }
    for (const std::string& line : copy) {
        if (std::find(source.begin(), source.end(), line) == source.end())
            out += "+ " + line + "\n";
    }
    return out;
}

}  // namespace binlogtest
