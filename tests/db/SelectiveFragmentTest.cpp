// A fragment of an incremental task that selects one database, on a server where another
// database is written to between the task's runs (10,000 rows in ROW format, single-row
// transactions in ROW and in STATEMENT format): the fragment holds the task's own changes and
// nothing of the other database's, not even what would frame them (the lookups and neutral
// statements of its rows, its USE lines, its timestamps, the BEGIN and COMMIT of its
// transactions, the BINLOG statements of its tables with triggers), and restores the task's
// database equal to the source. A task that selects both databases keeps both.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "engine/binlog/BinlogStatement.h"
#include "engine/session/SqlQuoting.h"
#include "model/Base64.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

// The statement lines of a backup file (after its header comments), line ends taken off.
std::vector<std::string> StatementLines(const std::string& path) {
    std::istringstream in(testsupport::ReadBytes(path));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.rfind("--", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

std::string Shown(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < 80; ++i)
        text += lines[i].substr(0, 160) + "\n";
    return text;
}

class SelectiveFragment : public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        other = db + "_other";
        DropOther();
        Exec(source,
             "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1, 'one'), (2, 'two')");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, other));
        Exec(source, "CREATE TABLE " + Quoted(other) +
                         ".big (id INT PRIMARY KEY, pad VARCHAR(40)) ENGINE=InnoDB");
        // A table with triggers, whose statements go to the row applier, and the table its
        // triggers write.
        const std::string o = Quoted(other);
        Exec(source, "CREATE TABLE " + o + ".trig (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
        Exec(source, "CREATE TABLE " + o +
                         ".audit (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(40)) "
                         "ENGINE=InnoDB");
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            Exec(source, std::string("CREATE TRIGGER ") + o + ".trig_" + event + " AFTER " + event +
                             " ON " + o + ".trig FOR EACH ROW INSERT INTO " + o +
                             ".audit (what) VALUES ('" + event + "')");
        }
        // And one whose trigger writes the task's table: those rows are the task's.
        Exec(source, "CREATE TABLE " + o + ".feed (id INT PRIMARY KEY) ENGINE=InnoDB");
        Exec(source, "CREATE TRIGGER " + o + ".feed_ai AFTER INSERT ON " + o +
                         ".feed FOR EACH ROW INSERT INTO " + Quoted(db) +
                         ".t VALUES (NEW.id, 'fed')");
        ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
        task.BackupOptions.BackupType = kBackupIncremental;
    }
    void TearDown() override {
        DropOther();
        TwoServerTaskTest::TearDown();
    }
    void DropOther() {
        source.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
    }

    void Backup() {
        taskruns::NextSecond();
        std::string errors;
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        testsupport::DrainLogQueues();
    }

    // What another application writes into its own database meanwhile.
    void WriteOther() {
        const std::string big = Quoted(other) + ".big";
        Exec(source, "SET SESSION binlog_format = ROW");
        Exec(source, "INSERT INTO " + big + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_10000");
        for (int i = 1; i <= 5; ++i)
            Exec(source, "UPDATE " + big + " SET pad = 'row' WHERE id = " + std::to_string(i));
        // Statements on the table with triggers, from the other database and from the task's,
        // alone and in a transaction with a change of the task's own table.
        const std::string trig = Quoted(other) + ".trig";
        for (const std::string& current : {other, db}) {
            Exec(source, "USE " + Quoted(current));
            const std::string base = current == other ? "100" : "200";
            Exec(source, "INSERT INTO " + trig + " VALUES (" + base + "1, 1), (" + base + "2, 2)");
            Exec(source, "UPDATE " + trig + " SET v = v + 1");
            Exec(source, "DELETE FROM " + trig + " WHERE id = " + base + "1");
        }
        Exec(source, "INSERT INTO " + Quoted(other) + ".feed VALUES (500)");
        Exec(source, "START TRANSACTION");
        Exec(source, "INSERT INTO " + trig + " VALUES (3001, 1)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (10, 'beside trig')");
        Exec(source, "UPDATE " + trig + " SET v = 7 WHERE id = 3001");
        Exec(source, "COMMIT");
        Exec(source, "SET SESSION binlog_format = STATEMENT");
        for (int i = 1; i <= 5; ++i) {
            Exec(source,
                 "INSERT INTO " + big + " VALUES (" + std::to_string(20000 + i) + ", 'stmt')");
        }
        Exec(source, "INSERT INTO " + trig + " VALUES (4001, 1)");
        Exec(source, "SET SESSION binlog_format = DEFAULT");
    }

    // The task's own two row changes.
    void WriteOwn() {
        Exec(source, "SET SESSION binlog_format = ROW");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (3, 'three')");
        Exec(source, "UPDATE " + Quoted(db) + ".t SET v = 'TWO' WHERE id = 2");
        Exec(source, "SET SESSION binlog_format = DEFAULT");
    }

    // The chain's files after a full backup, the writes and a fragment.
    std::vector<std::string> Chain() {
        EXPECT_NO_FATAL_FAILURE(Backup());
        EXPECT_NO_FATAL_FAILURE(WriteOther());
        EXPECT_NO_FATAL_FAILURE(WriteOwn());
        EXPECT_NO_FATAL_FAILURE(Backup());
        CBackupHistoryRecord history;
        EXPECT_EQ(ReadLastHistory(data.Path() + "History/" + task.HistoryFilePath, history), 0);
        return history.FileList;
    }

    void Restore(const std::vector<std::string>& files) {
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        std::string errors;
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        testsupport::DrainLogQueues();
    }

    std::string other;
};

TEST_F(SelectiveFragment, HoldsOnlyItsOwnDatabasesChanges) {
    const std::vector<std::string> files = Chain();
    ASSERT_EQ(files.size(), 2u);
    const std::vector<std::string> lines = StatementLines(files[1]);
    SCOPED_TRACE(Shown(lines));

    // Other tests may write to the shared server meanwhile: what is checked is that nothing of
    // the other database is left, not even an empty transaction or the frame of its rows.
    EXPECT_EQ(CountLines(lines, other), 0u);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_FALSE(lines[i] == "START TRANSACTION;" && lines[i + 1] == "COMMIT;") << "line " << i;
    // Nor any event of its tables for the row applier, not even beside the rows its trigger
    // wrote into the task's table (the format description and those rows).
    EXPECT_EQ(CountLines(lines, "BINLOG '"), 2u);
    const std::string text = testsupport::ReadBytes(files[1]);
    for (size_t at = text.find(kBinlogStatementStart); at != std::string::npos;
         at = text.find(kBinlogStatementStart, at + 1)) {
        const size_t from = at + kBinlogStatementStart.size();
        std::string events;
        ASSERT_TRUE(DecodeBase64(text.substr(from, text.find('\'', from) - from), events));
        EXPECT_EQ(events.find(other), std::string::npos) << text.substr(at, 200);
    }
    // The own two changes, each a row event: two neutral statements around each.
    EXPECT_GE(CountLines(lines, "EXECUTE WEXLARRUN"), 2u);
    EXPECT_LE(CountLines(lines, "SHOW VARIABLES;"), 2 * CountLines(lines, "EXECUTE WEXLARRUN"));

    Restore(files);
    EXPECT_EQ(roundtrip::Checksums(target, db), roundtrip::Checksums(source, db));
    EXPECT_EQ(roundtrip::RawRows(target, "SELECT id, v FROM " + Quoted(db) + ".t ORDER BY id"),
              roundtrip::RawRows(source, "SELECT id, v FROM " + Quoted(db) + ".t ORDER BY id"));
}

TEST_F(SelectiveFragment, ATaskOfBothDatabasesKeepsBoth) {
    CDatabaseItem item;
    ASSERT_EQ(source.ListObjects(item, other), kSessionOk);
    item.Name = other;
    item.BackupNewContents = 1;
    task.BackupOptions.arrDatabase.push_back(item);
    const std::vector<std::string> files = Chain();
    ASSERT_EQ(files.size(), 2u);
    const std::vector<std::string> lines = StatementLines(files[1]);
    // The 20 transactions of the other database (two with a change of the own table), and the
    // own 2 (other tests may add transactions of statements that belong to no database
    // meanwhile).
    EXPECT_GE(CountLines(lines, "START TRANSACTION"), 22u) << Shown(lines);

    Restore(files);
    EXPECT_EQ(roundtrip::Checksums(target, db), roundtrip::Checksums(source, db));
    EXPECT_EQ(roundtrip::Checksums(target, other), roundtrip::Checksums(source, other));
}

// A LOAD DATA logged as a statement carries its file's bytes in the log, ahead of the statement
// that names the table: those of a file loaded into the task's table are in the fragment and
// restore the table equal, those of a file loaded into the other database's table leave nothing
// of it, alone or in a transaction with a file of the task's. Each file is larger than what the
// fragment's writer holds in memory.
TEST_F(SelectiveFragment, ALoadDataFilesBytesGoWithItsStatement) {
    testsupport::TempFolder files;
    // Lines of "<id>\t<mark> <id>", about 1 MB a file.
    auto write = [&](const std::string& name, int from, const std::string& mark) {
        std::ofstream out(files / name, std::ios::binary);
        for (int id = from; id < from + 60000; ++id)
            out << id << '\t' << mark << ' ' << id << '\n';
    };
    write("own1.txt", 1000, "mine");
    write("own2.txt", 100000, "mine");
    write("other1.txt", 1000, "elsewhere");
    write("other2.txt", 100000, "elsewhere");
    auto load = [&](const std::string& name, const std::string& table) {
        Exec(source, "LOAD DATA INFILE '" + files / name + "' INTO TABLE " + table);
    };
    const std::string own = Quoted(db) + ".t", others = Quoted(other) + ".big";

    ASSERT_NO_FATAL_FAILURE(Backup());
    Exec(source, "SET SESSION binlog_format = STATEMENT");
    load("own1.txt", own);
    load("other1.txt", others);
    Exec(source, "START TRANSACTION");
    load("other2.txt", others);
    load("own2.txt", own);
    Exec(source, "COMMIT");
    Exec(source, "SET SESSION binlog_format = DEFAULT");
    ASSERT_NO_FATAL_FAILURE(Backup());
    ASSERT_EQ(History().FileList.size(), 2u);
    const std::vector<std::string> chain = History().FileList;

    const std::string fragment = testsupport::ReadBytes(chain[1]);
    const std::string hexOf = HexLiteral("\telsewhere ").substr(2);
    EXPECT_EQ(fragment.find(hexOf), std::string::npos) << Shown(StatementLines(chain[1]));
    EXPECT_EQ(fragment.find(other), std::string::npos);
    EXPECT_NE(fragment.find(HexLiteral("\tmine ").substr(2)), std::string::npos);

    Restore(chain);
    EXPECT_EQ(roundtrip::Checksums(target, db), roundtrip::Checksums(source, db));
    const std::vector<roundtrip::Row> rows =
        roundtrip::RawRows(target, "SELECT COUNT(*) FROM " + Quoted(db) + ".t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), "120002");
    const std::string schema =
        "SELECT 1 FROM information_schema.schemata WHERE schema_name = '" + other + "'";
    EXPECT_TRUE(roundtrip::RawRows(target, schema).empty());
}

// Schema changes of the task's table sent while another database is current: with a comment
// line before the verb, with blanks around the dot, under ANSI_QUOTES. Each counts for the
// table it names, and the restored table has its keys and columns.
TEST_F(SelectiveFragment, SchemaChangesSentElsewhereKept) {
    ASSERT_NO_FATAL_FAILURE(Backup());
    const std::string t = Quoted(db) + ".t";
    Exec(source, "USE " + Quoted(other));
    Exec(source, "# 0045 a key for the values\nALTER TABLE " + t + " ADD UNIQUE (v)");
    Exec(source, "-- 0046\nALTER TABLE " + Quoted(db) + " . t ADD COLUMN w INT DEFAULT 5");
    Exec(source, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')");
    Exec(source, "ALTER TABLE \"" + db + "\".\"t\" ADD COLUMN x INT DEFAULT 6");
    Exec(source, "SET SESSION sql_mode = DEFAULT");
    Exec(source, "INSERT INTO " + t + " (id, v, w, x) VALUES (3, 'three', 30, 300)");
    Exec(source, "UPDATE " + t + " SET w = 20 WHERE id = 2");
    ASSERT_NO_FATAL_FAILURE(Backup());
    const std::vector<std::string> chain = History().FileList;
    ASSERT_EQ(chain.size(), 2u);

    Restore(chain);
    const std::string shape = "SHOW CREATE TABLE " + t;
    EXPECT_EQ(roundtrip::RawRows(target, shape), roundtrip::RawRows(source, shape))
        << Shown(StatementLines(chain[1]));
    EXPECT_EQ(roundtrip::Checksums(target, db), roundtrip::Checksums(source, db));
}

}  // namespace
