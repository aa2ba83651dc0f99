// What the converter asks of the source of a binary log, and how the answers shape the
// statements it writes, with a source that gives answers of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <functional>
#include <map>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogSource.h"
#include "support/BinlogEvents.h"

using namespace binlogtest;

namespace {

class FakeSource : public CBinlogSource {
  public:
    CBinlogTableKeys Keys;
    bool Triggers = false;
    int VersioningResult = 0;
    std::string VersioningError;
    uint64_t Listed = 0;
    bool Plain = false;
    uint64_t PlainColumns = 0;
    // How often each question was asked.
    std::map<std::string, int> Asked;

    CBinlogTableKeys TableKeys(const std::string&, const std::string&) override {
        ++Asked["keys"];
        return Keys;
    }
    bool HasTriggers(const std::string&, const std::string&) override {
        ++Asked["triggers"];
        return Triggers;
    }
    int Versioning(const std::string&, const std::string&, CBinlogVersioning&,
                   std::string& error) override {
        ++Asked["versioning"];
        error = VersioningError;
        return VersioningResult;
    }
    uint64_t ListedColumns(const std::string&, const std::string&) override {
        ++Asked["listed"];
        return Listed;
    }
    bool ColumnsArePlain(const std::string&, const std::string&, uint64_t& columns) override {
        ++Asked["plain"];
        columns = PlainColumns;
        return Plain;
    }
};

struct Handle {
    Handle() : mysql(mysql_init(nullptr)) {}
    ~Handle() { mysql_close(mysql); }
    MYSQL* mysql;
};

constexpr int kWriteRows = 23;
constexpr int kUpdateRows = 24;
constexpr const char* kMySql = "5.5.62-log";
constexpr const char* kMariaDb = "10.11.6-MariaDB-log";

// A row image of the table's two INT columns, neither NULL.
std::string Row(uint32_t a, uint32_t b) {
    std::string out(1, '\0');
    PutLE(out, a, 4);
    PutLE(out, b, 4);
    return out;
}

// Converts a format description of `server`, a table map of db.t (two INT columns) and the
// events `after` it, and returns the statements of the last event; `rc` gets its result.
std::vector<std::string> Convert(CBinlogDecoder& d, const std::string& server,
                                 const std::vector<std::string>& after, int& rc) {
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    const bool mariadb = server == kMariaDb;
    std::vector<std::string> events = {MakeFormatDescription(server, mariadb ? 0 : -1),
                                       MakeTableMap(3, "db", "t", {3, 3}, "", false)};
    events.insert(events.end(), after.begin(), after.end());
    for (const std::string& e : events)
        rc = d.EventToSql(sql, lengths, handle.mysql,
                          reinterpret_cast<const unsigned char*>(e.data()), e.size());
    return sql;
}

std::string Joined(const std::vector<std::string>& statements) {
    std::string all;
    for (const std::string& s : statements)
        all += s + ";\n";
    return all;
}

}  // namespace

// Each case answers one question of the source and shows what the answer changes.
TEST(BinlogSource, AnswersShapeTheStatements) {
    struct Case {
        const char* name;
        const char* server;
        std::function<void(FakeSource&)> answer;
        int type;
        std::string rows;
        int rc;
        const char* holds;  // in the rows event's statements; "" for none
        const char* lacks;
    };
    const std::string twoUpdates = Row(1, 5) + Row(1, 6) + Row(2, 5) + Row(2, 7);
    const auto keyed = [](FakeSource& s) {
        s.Keys.Known = true;
        s.Keys.Key = {0};
        s.Keys.Unique = {{0}};
    };
    const Case cases[] = {
        {"rows of a table with a key go as one statement", kMySql, keyed, kUpdateRows, twoUpdates,
         kBinlogConverted, "@ROWS_SECOND", ""},
        {"rows of a table without a known key go one statement a row", kMySql, [](FakeSource&) {},
         kUpdateRows, twoUpdates, kBinlogConverted, "", "@ROWS_SECOND"},
        {"rows of a MySQL table with triggers go to the row applier", kMySql,
         [](FakeSource& s) { s.Triggers = true; }, kWriteRows, Row(1, 2), kBinlogConverted,
         "BINLOG '", "INSERT"},
        {"rows of a MySQL table without triggers go as SQL", kMySql, [](FakeSource&) {}, kWriteRows,
         Row(1, 2), kBinlogConverted, "INSERT", "BINLOG '"},
        {"a column the source does not list is left out", kMySql,
         [](FakeSource& s) { s.Listed = 1; }, kWriteRows, Row(1, 2), kBinlogConverted, "@C1",
         "@C2"},
        {"every column stays where the source cannot tell", kMySql, [](FakeSource&) {}, kWriteRows,
         Row(1, 2), kBinlogConverted, "@C2", ""},
        {"a table of plain columns takes an INSERT without a column list", kMySql,
         [](FakeSource& s) {
             s.Plain = true;
             s.PlainColumns = 2;
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@PLAIN", "@C1"},
        {"a table whose columns differ from the log's names them", kMySql,
         [](FakeSource& s) {
             s.Plain = true;
             s.PlainColumns = 3;
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@C1", "@PLAIN"},
        {"a MariaDB source that cannot tell the table's history fails the event", kMariaDb,
         [](FakeSource& s) {
             s.VersioningResult = -1;
             s.VersioningError = "the server went away";
         },
         kWriteRows, Row(1, 2), kBinlogFailed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        c.answer(source);
        CBinlogDecoder d;
        d.SetSource(&source);
        int rc = 0;
        const std::string sql =
            Joined(Convert(d, c.server, {MakeRows(c.type, 3, 2, c.rows, false)}, rc));
        ASSERT_EQ(rc, c.rc) << d.ErrorText();
        if (c.rc == kBinlogFailed) {
            EXPECT_THAT(d.ErrorText(),
                        ::testing::HasSubstr("keeps a history: the server went away"));
        }
        if (*c.holds != '\0') {
            EXPECT_THAT(sql, ::testing::HasSubstr(c.holds));
        }
        if (*c.lacks != '\0') {
            EXPECT_THAT(sql, ::testing::Not(::testing::HasSubstr(c.lacks)));
        }
    }
}

// The source is asked once per table, until a replayed statement may have changed the tables.
TEST(BinlogSource, AskedOncePerTableUntilAStatementMayChangeIt) {
    FakeSource source;
    CBinlogDecoder d;
    d.SetSource(&source);
    const std::string write = MakeRows(kWriteRows, 3, 2, Row(1, 2), false, 0);
    const std::string last = MakeRows(kWriteRows, 3, 2, Row(3, 4), false);
    int rc = 0;
    Convert(d, kMySql, {write, write, last}, rc);
    ASSERT_EQ(rc, kBinlogConverted) << d.ErrorText();
    EXPECT_EQ(source.Asked["listed"], 1);
    EXPECT_EQ(source.Asked["plain"], 1);
    EXPECT_EQ(source.Asked["triggers"], 1);

    Convert(d, kMySql, {MakeQuery("db", "ALTER TABLE t ADD c INT", false), write, last}, rc);
    ASSERT_EQ(rc, kBinlogConverted) << d.ErrorText();
    EXPECT_EQ(source.Asked["listed"], 2);
    EXPECT_EQ(source.Asked["plain"], 2);
}

// Without a source nothing is asked and the rows go as the log has them.
TEST(BinlogSource, WithoutASourceTheLogStands) {
    CBinlogDecoder d;
    int rc = 0;
    const std::string sql =
        Joined(Convert(d, kMySql, {MakeRows(kWriteRows, 3, 2, Row(1, 2), false)}, rc));
    ASSERT_EQ(rc, kBinlogConverted) << d.ErrorText();
    EXPECT_THAT(sql, ::testing::HasSubstr("@C2"));
    EXPECT_THAT(sql, ::testing::Not(::testing::HasSubstr("BINLOG '")));
}
