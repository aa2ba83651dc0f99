// What a selection gains after its task was made: a table, a view and a database made later are
// in every full backup and copy (and so in the chains that start with one) when the selection
// says to back up new contents, and stay out when it does not; what the selection leaves out on
// purpose stays out, and the run log names what the run took in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;
using ::testing::HasSubstr;

class NewContents : public taskruns::TwoServerTaskTest {
  protected:
    int Run() {
        const int rc = taskruns::RunTask(task, errors);
        texts = testsupport::TakeLogTexts();
        return rc;
    }

    // The second server's copy of the database: the copy's destination as it stands, or the
    // file chain restored there by the mariadb client.
    void Restore() {
        if (task.Type != kTaskBackupToFiles)
            return;
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        RestoreFiles(History().FileList);
    }

    std::string Rows(CMySQLSession& server, const std::string& table) {
        return Value(server, "SELECT CONCAT(COUNT(*), ':', COALESCE(SUM(id), 0)) FROM " +
                                 Quoted(db) + "." + Quoted(table));
    }

    std::string Tables(CMySQLSession& server) {
        return Value(server,
                     "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                     "information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                         db + "'");
    }

    bool Logged(const std::string& text) const {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    std::string errors;
    std::vector<std::string> texts;
};

TEST_F(NewContents, TablesAndViewsMadeAfterTheTaskAreInEveryFullBackupCopyAndChain) {
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY)");
        Exec(source, "CREATE TABLE " + Quoted(db) + ".skipped (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1), (2)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".skipped VALUES (1)");
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        // Left out on purpose: the database is selected in part.
        CDatabaseItem& selected = task.BackupOptions.arrDatabase[0];
        selected.SelectState = kSelectPartly;
        for (CDatabaseObjectItem& table : selected.arrTableList) {
            if (table.Name == "skipped")
                table.SelectState = kSelectNone;
        }

        // Made after the task, before its first (full) run.
        Exec(source, "CREATE TABLE " + Quoted(db) + ".later (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".later SELECT seq FROM " + Quoted(db) +
                         ".seq_1_to_500");
        Exec(source, "CREATE VIEW " + Quoted(db) + ".later_v AS SELECT id FROM " + Quoted(db) +
                         ".later WHERE id > 250");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(Logged("Taking in what was added after the task was made: table " + Quoted(db) +
                           ".`later`, view " + Quoted(db) + ".`later_v`."))
            << ::testing::PrintToString(texts);
        Restore();
        EXPECT_EQ(Rows(target, "later"), Rows(source, "later"));
        EXPECT_EQ(Value(target, "SELECT COUNT(*) FROM " + Quoted(db) + ".later_v"), "250");
        EXPECT_EQ(Tables(target), "later,later_v,t");

        // The chain goes on with the table's changes; a full run of the stored task again
        // still takes it in (the task itself is not changed by a run).
        Exec(source, "INSERT INTO " + Quoted(db) + ".later VALUES (1000)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (3)");
        taskruns::NextSecond();
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        Restore();
        EXPECT_EQ(Rows(target, "later"), Rows(source, "later"));
        EXPECT_EQ(Rows(target, "t"), Rows(source, "t"));
        EXPECT_EQ(Tables(target), "later,later_v,t");
        EXPECT_EQ(task.BackupOptions.arrDatabase[0].arrTableList.size(), 2u);
    }
}

// A selection that does not ask for new contents keeps to the objects it lists: a table made
// later is neither in the full backup or copy nor in the chain's fragments.
TEST_F(NewContents, WithoutTheFlagTablesMadeAfterTheTaskStayOutOfBackupsCopiesAndChains) {
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1), (2)");
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        CDatabaseItem& selected = task.BackupOptions.arrDatabase[0];
        selected.BackupNewContents = 0;
        selected.SelectState = kSelectPartly;

        Exec(source, "CREATE TABLE " + Quoted(db) + ".later (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".later VALUES (7)");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_FALSE(Logged("Taking in what was added")) << ::testing::PrintToString(texts);
        Restore();
        EXPECT_EQ(Tables(target), "t");

        // The fragment: the later table's rows stay out, the listed table's come.
        Exec(source, "INSERT INTO " + Quoted(db) + ".later VALUES (8)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (3)");
        taskruns::NextSecond();
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        Restore();
        EXPECT_EQ(Tables(target), "t");
        EXPECT_EQ(Rows(target, "t"), Rows(source, "t"));
        if (type == kTaskBackupToFiles) {
            for (const std::string& file : History().FileList)
                EXPECT_THAT(testsupport::ReadBytes(file), ::testing::Not(HasSubstr("`later`")))
                    << file;
        }
    }
}

TEST_F(NewContents, ADatabaseMadeAfterTheTaskIsInTheFullBackupWithTheRowsTheSelectionSays) {
    // As the wizard stores a selection of new databases: every database the server had then,
    // ours selected, the others not.
    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
    std::vector<std::string> names;
    ASSERT_EQ(source.ListDatabases(names), kSessionOk);
    for (const std::string& name : names) {
        if (name == db)
            continue;
        CDatabaseItem other;
        other.Name = name;
        other.SelectState = kSelectNone;
        task.BackupOptions.arrDatabase.push_back(other);
    }
    task.BackupOptions.BackupNewDatabases = 1;
    task.BackupOptions.DefaultBackupStruct = 1;
    task.BackupOptions.DefaultBackupRecords = 0;
    // Other tests make and drop databases of their own on the same server meanwhile.
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;

    const std::string later = db.substr(0, 48) + "_later";
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(later));
    Exec(source, "CREATE DATABASE " + Quoted(later));
    Exec(source, "CREATE TABLE " + Quoted(later) + ".n (id INT PRIMARY KEY)");
    Exec(source, "INSERT INTO " + Quoted(later) + ".n VALUES (41)");
    const int rc = Run();
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(later));
    ASSERT_NE(rc, kTaskRunFailed) << errors;
    EXPECT_TRUE(Logged("database " + Quoted(later))) << ::testing::PrintToString(texts);
    const std::vector<std::string> files = History().FileList;
    ASSERT_EQ(files.size(), 1u);
    const std::string text = testsupport::ReadBytes(files[0]);
    EXPECT_THAT(text, HasSubstr("CREATE DATABASE /*!32312 IF NOT EXISTS*/ " + Quoted(later)));
    EXPECT_THAT(text, HasSubstr("CREATE TABLE IF NOT EXISTS `n`"));
    // Structure only, as the selection says of new databases.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("(41)")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("`performance_schema`")));
}

}  // namespace
