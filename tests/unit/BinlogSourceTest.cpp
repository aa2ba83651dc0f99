// What the converter asks of the source of a binary log, and how the answers shape the
// statements it writes, with a source that gives answers of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <functional>
#include <map>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogSource.h"
#include "engine/binlog/BinlogTableChanges.h"
#include "support/BinlogEvents.h"
#include "support/BinlogSourceAnswers.h"

using namespace binlogtest;

namespace {

// Where the log stands when the source answers: after every event of these tests, which the
// converter is given no place of (0).
constexpr CBinlogPlace kAnswered = 5000;

class FakeSource : public CBinlogSource {
  public:
    CBinlogTableKeys Keys;
    bool Triggers = false;
    CBinlogTableDefinition Table;
    // The log changed db.t after the rows and before the answer; only its columns.
    bool ChangedSince = false;
    bool ColumnsMovedSince = false;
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
    CBinlogTableDefinition Definition(const std::string&, const std::string&) override {
        ++Asked["definition"];
        return Table;
    }
    CBinlogPlace LogPlace() override { return kAnswered; }

    // Where the log changed its tables, up to the answer, as a run would have read it.
    CBinlogTableChanges Changes() const {
        CBinlogTableChanges changes;
        if (ChangedSince)
            changes.NoteTable("db", "t", kAnswered - 1);
        if (ColumnsMovedSince)
            changes.NoteTable("db", "t", kAnswered - 1, RowShapeChange::kColumns);
        changes.SetReadTo(kAnswered);
        return changes;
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

// A row image of an INT and a BIGINT.
std::string WideRow(uint32_t a, uint64_t b) {
    std::string out(1, '\0');
    PutLE(out, a, 4);
    PutLE(out, b, 8);
    return out;
}

// A row image of an INT and two TIMESTAMP(6) (big-endian seconds, 3 bytes of microseconds),
// the second the end of a current version.
std::string VersionedRow(uint32_t a) {
    std::string out(1, '\0');
    PutLE(out, a, 4);
    for (const uint32_t seconds : {1300000000u, 0x7FFFFFFFu}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((seconds >> shift) & 0xFF);
        const uint32_t micro = seconds == 0x7FFFFFFFu ? 999999 : 0;
        for (int shift = 16; shift >= 0; shift -= 8)
            out += static_cast<char>((micro >> shift) & 0xFF);
    }
    return out;
}

// Converts a format description of `server`, a table map of db.t (columns of `types` with the
// metadata `metadata` and the optional metadata `optional`, two INT columns by default) and the
// events `after` it, and returns the statements of the last event; `rc` gets its result.
std::vector<std::string> Convert(CBinlogDecoder& d, const std::string& server,
                                 const std::vector<std::string>& after, int& rc,
                                 const std::vector<int>& types = {3, 3},
                                 const std::string& metadata = "",
                                 const std::string& optional = "") {
    Handle handle;
    std::vector<std::string> sql;
    std::vector<uint32_t> lengths;
    const bool mariadb = server == kMariaDb;
    std::vector<std::string> events = {
        MakeFormatDescription(server, mariadb ? 0 : -1),
        MakeTableMap(3, "db", "t", types, metadata, false, 1, optional)};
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

// Each case answers the source's questions and shows what the answers change. The source's
// word on a table counts only where the log shows no change of the table between the rows and
// the answer, and its definition has the logged columns.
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
        std::vector<int> types = {3, 3};
        std::string metadata = "";
        std::string optional = "";
    };
    const std::string twoUpdates = Row(1, 5) + Row(1, 6) + Row(2, 5) + Row(2, 7);
    const auto keyed = [](FakeSource& s) {
        s.Table = Defined({"int", "int"});
        s.Keys = {true, {0}, {{0}}};
    };
    const auto plain = [](FakeSource& s) { s.Table = Defined({"int", "int"}); };
    const Case cases[] = {
        {"rows of a table with a key go as one statement", kMySql, keyed, kUpdateRows, twoUpdates,
         kBinlogConverted, "@ROWS_SECOND", ""},
        {"rows of a table without a known key go one statement a row", kMySql, plain, kUpdateRows,
         twoUpdates, kBinlogConverted, "", "@ROWS_SECOND"},
        {"keys of a table the log changed after the rows are not theirs", kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "int"});
             s.Keys = {true, {0}, {{0}}};
             s.ChangedSince = true;
         },
         kUpdateRows, twoUpdates, kBinlogConverted, "@C2", "@ROWS_SECOND"},
        {"rows of a MySQL table with triggers go to the row applier", kMySql,
         [](FakeSource& s) { s.Triggers = true; }, kWriteRows, Row(1, 2), kBinlogConverted,
         "BINLOG '", "INSERT"},
        {"rows of a MySQL table without triggers go as SQL", kMySql, plain, kWriteRows, Row(1, 2),
         kBinlogConverted, "INSERT", "BINLOG '"},
        {"a hash column the source keeps after its listed ones is left out",
         kMariaDb,
         [](FakeSource& s) {
             s.Table = Defined({"int"});
             s.Table.HiddenHashes = 1;
         },
         kWriteRows,
         WideRow(1, 2),
         kBinlogConverted,
         "@C1",
         "@C2",
         {3, 8}},
        {"a column dropped since the rows keeps its value", kMariaDb,
         [](FakeSource& s) {
             s.Table = Defined({"int"});
             s.ChangedSince = true;
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@C2", "@PLAIN"},
        {"a BIGINT after the others may be a hash column the replaying server keeps hidden",
         kMariaDb,
         [](FakeSource& s) {
             s.Table = Defined({"int"});
             s.ChangedSince = true;
         },
         kWriteRows,
         WideRow(1, 2),
         kBinlogConverted,
         "IF(@H2,'',CONCAT(',`',@C2,'`'))",
         "@PLAIN",
         {3, 8}},
        {"every column stays where the source cannot tell", kMySql, [](FakeSource&) {}, kWriteRows,
         Row(1, 2), kBinlogConverted, "@C2", ""},
        {"a table of plain columns takes an INSERT without a column list", kMySql, plain,
         kWriteRows, Row(1, 2), kBinlogConverted, "@PLAIN", "@C1"},
        {"a definition the log changed after the rows, its columns alike, is not theirs", kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "int"});
             s.ChangedSince = true;
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@C1", "@PLAIN"},
        {"a table whose columns differ from the log's names them", kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "int", "int"});
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@C1", "@PLAIN"},
        {"a table whose column types differ from the log's names them", kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "varchar"});
         },
         kWriteRows, Row(1, 2), kBinlogConverted, "@C1", "@PLAIN"},
        {"a table whose names differ from those the log holds names them",
         kMySql,
         plain,
         kWriteRows,
         Row(1, 2),
         kBinlogConverted,
         "@C1",
         "@PLAIN",
         {3, 3},
         "",
         // binlog_row_metadata=FULL: the names "c1" and "x".
         std::string("\x04\x05\x02"
                     "c1"
                     "\x01"
                     "x",
                     7)},
        {"a table whose names are those the log holds takes the source's word",
         kMySql,
         plain,
         kWriteRows,
         Row(1, 2),
         kBinlogConverted,
         "@PLAIN",
         "@C1",
         {3, 3},
         "",
         std::string("\x04\x06\x02"
                     "c1"
                     "\x02"
                     "c2",
                     8)},
        // binlog_row_metadata=FULL: the names "c2" and "c1" (the table's c1 was second then),
        // and (with the second field) the primary key, the logged column 1.
        {"rows of a table whose columns moved since, whose primary key the log names, go as one "
         "statement",
         kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "int"});
             s.Keys = {true, {0}, {{0}}, 0, "PRIMARY"};
             s.ColumnsMovedSince = true;
         },
         kUpdateRows,
         twoUpdates,
         kBinlogConverted,
         "@ROWS_SECOND",
         "",
         {3, 3},
         "",
         std::string("\x04\x06\x02"
                     "c2"
                     "\x02"
                     "c1"
                     "\x08\x01\x01",
                     11)},
        {"rows of a table whose columns moved since, logged without their key, go one a row",
         kMySql,
         [](FakeSource& s) {
             s.Table = Defined({"int", "int"});
             s.Keys = {true, {0}, {{0}}, 0, "PRIMARY"};
             s.ColumnsMovedSince = true;
         },
         kUpdateRows,
         twoUpdates,
         kBinlogConverted,
         "@C2",
         "@ROWS_SECOND",
         {3, 3},
         "",
         std::string("\x04\x06\x02"
                     "c2"
                     "\x02"
                     "c1",
                     8)},
        {"rows that may be of a table with a history changed since start a new chain",
         kMariaDb,
         [](FakeSource& s) {
             s.Table = Defined({"int"});
             s.ChangedSince = true;
         },
         kWriteRows,
         VersionedRow(1),
         kBinlogCannotHold,
         "",
         "",
         {3, 17, 17},
         "\x06\x06"},
        {"a MariaDB source that cannot tell the table's definition fails the event", kMariaDb,
         [](FakeSource& s) { s.Table.Error = "the server went away"; }, kWriteRows, Row(1, 2),
         kBinlogFailed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        c.answer(source);
        const CBinlogTableChanges changes = source.Changes();
        CBinlogDecoder d;
        d.SetSource(&source);
        d.SetTableChanges(&changes);
        int rc = 0;
        const std::string sql = Joined(Convert(
            d, c.server, {MakeRows(c.type, 3, static_cast<int>(c.types.size()), c.rows, false)}, rc,
            c.types, c.metadata, c.optional));
        ASSERT_EQ(rc, c.rc) << d.ErrorText();
        if (c.rc == kBinlogFailed) {
            EXPECT_THAT(d.ErrorText(),
                        ::testing::HasSubstr("definition of `db`.`t`: the server went away"));
        }
        if (*c.holds != '\0') {
            EXPECT_THAT(sql, ::testing::HasSubstr(c.holds));
        }
        if (*c.lacks != '\0') {
            EXPECT_THAT(sql, ::testing::Not(::testing::HasSubstr(c.lacks)));
        }
    }
}

// The source is asked once per table: it answers for its tables as they are now, whatever the
// log's statements change on the way.
TEST(BinlogSource, AskedOncePerTable) {
    FakeSource source;
    source.Table = Defined({"int", "int"});
    const CBinlogTableChanges changes = source.Changes();
    CBinlogDecoder d;
    d.SetSource(&source);
    d.SetTableChanges(&changes);
    const std::string write = MakeRows(kWriteRows, 3, 2, Row(1, 2), false, 0);
    const std::string last = MakeRows(kWriteRows, 3, 2, Row(3, 4), false);
    int rc = 0;
    Convert(d, kMySql, {write, write, last}, rc);
    ASSERT_EQ(rc, kBinlogConverted) << d.ErrorText();
    EXPECT_EQ(source.Asked["definition"], 1);
    EXPECT_EQ(source.Asked["triggers"], 1);

    Convert(d, kMySql, {MakeQuery("db", "ALTER TABLE t ADD c INT", false), write, last}, rc);
    EXPECT_EQ(rc, kBinlogConverted) << d.ErrorText();
    EXPECT_EQ(source.Asked["definition"], 1);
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
