// A chain whose full backup is split into one file per database: an incremental task over three
// and over four databases writes the full backup and two fragments through its driver and the
// program's engine; the restore task puts into the second server what the newest fragment
// alone, the first fragment alone (the middle of the chain) and every file picked by hand in
// another order give. Each time every database must equal the source as it was when the file
// restored last was written: a file of the chain left out leaves its database uncreated and
// the fragments' changes to it fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "engine/sql/BackupFileSet.h"
#include "model/FileHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

// Every base table's checksum and every object's definition, by database.
using ServerState = std::map<std::string, std::map<std::string, std::string>>;

class SplitChain : public taskruns::TwoServerTaskTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        for (int i = 0; i < GetParam(); ++i)
            databases.push_back(db + "_" + char('a' + i));
        DropDatabases();
        for (const std::string& name : databases) {
            ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, name));
            Exec(source, "CREATE TABLE " + Quoted(name) +
                             ".t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
            Exec(source, "INSERT INTO " + Quoted(name) + ".t VALUES (1, 'one'), (2, 'two')");
        }
        ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
        task.BackupOptions.BackupType = kBackupIncremental;
        task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
        task.BackupFilesOptions.SplitFileWith = 1;
        task.BackupOptions.arrDatabase.clear();
        for (const std::string& name : databases) {
            CDatabaseItem item;
            ASSERT_EQ(source.ListObjects(item, name), kSessionOk);
            item.Name = name;
            item.BackupNewContents = 1;
            task.BackupOptions.arrDatabase.push_back(item);
        }
    }
    void TearDown() override {
        DropDatabases();
        TwoServerTaskTest::TearDown();
    }
    void DropDatabases() {
        for (const std::string& name : databases) {
            source.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
        }
    }

    // One run of the backup task, in a second of its own (each run's files carry their own
    // time code).
    void Backup() {
        taskruns::NextSecond();
        std::string errors;
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        testsupport::DrainLogQueues();
    }

    // Changes to every database ("x" or "y"), a new table in each of the middle ones among
    // them.
    void Change(const std::string& round) {
        for (size_t i = 0; i < databases.size(); ++i) {
            const std::string q = Quoted(databases[i]);
            const size_t id = (round == "x" ? 10 : 20) + i;
            Exec(source,
                 "INSERT INTO " + q + ".t VALUES (" + std::to_string(id) + ", '" + round + "')");
            Exec(source, "UPDATE " + q + ".t SET v = CONCAT(v, '" + round + "') WHERE id = 2");
            if (round == "x" && i > 0 && i + 1 < databases.size()) {
                Exec(source, "CREATE TABLE " + q + ".u (k INT PRIMARY KEY) ENGINE=InnoDB");
                Exec(source, "INSERT INTO " + q + ".u VALUES (" + std::to_string(i) + ")");
            }
            if (round == "y")
                Exec(source, "DELETE FROM " + q + ".t WHERE id = 1");
        }
    }

    ServerState State(CMySQLSession& s) {
        ServerState state;
        for (const std::string& name : databases) {
            state[name] = roundtrip::Definitions(s, name);
            for (const auto& [table, sum] : roundtrip::Checksums(s, name))
                state[name]["CHECKSUM " + table] = sum;
        }
        return state;
    }

    // The restore task on `files` into the second server, whose databases are dropped first.
    int Restore(const std::vector<std::string>& files, std::string& errors) {
        for (const std::string& name : databases)
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        const int rc = taskruns::RunRestoreTask(restore, errors);
        testsupport::DrainLogQueues();
        return rc;
    }

    // The chain a restore finds from `last` alone.
    static std::vector<std::string> ChainOf(const std::string& last) {
        CBackupFileSet set;
        EXPECT_GE(set.AddFile(last, 0, nullptr, ""), 0) << set.MissingFile;
        std::vector<std::string> paths;
        set.GetFilePaths(paths);
        return paths;
    }

    std::vector<std::string> databases;
};

TEST_P(SplitChain, AnyFileRestoresEveryDatabase) {
    ASSERT_NO_FATAL_FAILURE(Backup());
    ASSERT_NO_FATAL_FAILURE(Change("x"));
    ASSERT_NO_FATAL_FAILURE(Backup());
    const ServerState afterFirst = State(source);
    ASSERT_NO_FATAL_FAILURE(Change("y"));
    ASSERT_NO_FATAL_FAILURE(Backup());
    const ServerState afterSecond = State(source);

    CBackupHistoryRecord history;
    ASSERT_EQ(ReadLastHistory(data.Path() + "History/" + task.HistoryFilePath, history), 0);
    const std::vector<std::string> files = history.FileList;  // in written order
    ASSERT_EQ(files.size(), databases.size() + 2);
    const std::string& middle = files[files.size() - 2];
    const std::string& newest = files.back();
    EXPECT_EQ(ChainOf(newest), files);
    EXPECT_EQ(ChainOf(middle), std::vector<std::string>(files.begin(), files.end() - 1));

    std::vector<std::string> byHand = files;
    std::reverse(byHand.begin(), byHand.end());
    const struct {
        const char* what;
        std::vector<std::string> picked;
        const ServerState& expected;
    } cases[] = {
        {"the newest fragment alone", {newest}, afterSecond},
        {"the first fragment alone", {middle}, afterFirst},
        {"every file picked by hand, newest first", byHand, afterSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        EXPECT_EQ(Restore(c.picked, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(State(target), c.expected);
    }

    // A database file of the chain gone: the restore from the newest fragment names it and
    // runs nothing.
    std::filesystem::remove(files[1]);
    std::string errors;
    EXPECT_EQ(Restore({newest}, errors), kTaskRunFailed);
    EXPECT_NE(errors.find("The chain lacks the file: " + ShortenPath(files[1]) + "."),
              std::string::npos)
        << errors;
    for (const std::string& name : databases)
        EXPECT_EQ(roundtrip::Value(target,
                                   "SELECT COUNT(*) FROM information_schema.SCHEMATA "
                                   "WHERE SCHEMA_NAME = '" +
                                       name + "'"),
                  "0");
}

INSTANTIATE_TEST_SUITE_P(Databases, SplitChain, ::testing::Values(3, 4));

}  // namespace
