// A full backup of databases of many small tables in several character sets, restored by the
// restore task, gives back the same tables, rows and views: the statements the restore leaves
// out (each table's USE, CREATE DATABASE and character-set SETs again) change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "support/DumpRoundTrip.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

class ManyTablesRoundTrip : public taskruns::TwoServerTaskTest {
  protected:
    void TearDown() override {
        if (!latin_.empty()) {
            source.Execute("DROP DATABASE IF EXISTS " + Quoted(latin_));
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(latin_));
        }
        TwoServerTaskTest::TearDown();
    }

    // Into the current database: `count` tables of two rows, their character sets in turn
    // utf8mb4, latin1 and the database's own; every seventh of 25 rows (several INSERTs), and
    // a view over the first two.
    void AddTables(int count) {
        const char* const charsets[] = {" CHARSET=utf8mb4", " CHARSET=latin1", ""};
        for (int i = 0; i < count; ++i) {
            const std::string t = Quoted("t" + std::to_string(i));
            Exec(source, "CREATE TABLE " + t +
                             " (id INT PRIMARY KEY, s VARCHAR(40), n DECIMAL(8,2))" +
                             charsets[i % 3]);
            if (i % 7 == 6) {
                Exec(source, "INSERT INTO " + t +
                                 " SELECT seq, CONCAT('é ', seq), seq / 4 FROM seq_1_to_25");
            } else {
                Exec(source, "INSERT INTO " + t + " VALUES (1, 'Zoë é " + std::to_string(i) +
                                 "', 1.5), (2, 'it''s \\\\ ç', NULL)");
            }
        }
        Exec(source, "CREATE VIEW v AS SELECT t0.id, t0.s, t1.s AS s1 FROM t0 JOIN t1 USING (id)");
    }

    std::string latin_;
};

TEST_F(ManyTablesRoundTrip, RestoresEqualByTheRestoreTask) {
    latin_ = testserver::UniqueDatabaseName("_latin");
    target.Execute("DROP DATABASE IF EXISTS " + Quoted(latin_));
    ASSERT_NO_FATAL_FAILURE(AddTables(90));
    ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, latin_, "CHARACTER SET latin1"));
    ASSERT_NO_FATAL_FAILURE(AddTables(30));

    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
    CDatabaseItem latin;
    ASSERT_EQ(source.ListObjects(latin, latin_), kSessionOk);
    latin.Name = latin_;
    task.BackupOptions.arrDatabase.push_back(latin);
    std::string errors;
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    CBackupHistoryRecord history = History();
    ASSERT_EQ(history.FileList.size(), 1u);

    CTaskRecord restore = taskruns::RestoreTask(history.FileList, taskruns::kSecond);
    ASSERT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    for (const std::string& name : {db, latin_}) {
        SCOPED_TRACE(name);
        const auto checksums = roundtrip::Checksums(source, name);
        EXPECT_EQ(checksums.size(), name == db ? 90u : 30u);
        EXPECT_EQ(roundtrip::Checksums(target, name), checksums);
        EXPECT_EQ(roundtrip::Definitions(target, name), roundtrip::Definitions(source, name));
    }
}

}  // namespace
