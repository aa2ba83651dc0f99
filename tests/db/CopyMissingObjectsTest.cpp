// A copy's chain whose full copy could not make a trigger on the destination (its account may
// not): every later run says so until the trigger exists, and makes it once it can. Only a
// trigger of the selection: one whose table the selection leaves out is neither told nor made,
// even where the destination has a table of that name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;

class CopyMissingObjects : public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        user = db.substr(0, 60) + "_u";
        DropUser();
        Exec(target, "CREATE USER " + Account() + " IDENTIFIED BY 'Pw-missing-1'");
        Exec(target, "GRANT ALL PRIVILEGES ON " + Quoted(db) + ".* TO " + Account());
        Exec(target, "REVOKE TRIGGER ON " + Quoted(db) + ".* FROM " + Account());
    }
    void TearDown() override {
        DropUser();
        TwoServerTaskTest::TearDown();
    }
    void DropUser() { target.Execute("DROP USER IF EXISTS " + Account()); }
    std::string Account() const { return "'" + user + "'@'%'"; }

    std::string Triggers() {
        return Value(target,
                     "SELECT GROUP_CONCAT(TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE "
                     "TRIGGER_SCHEMA = '" +
                         db + "'");
    }

    int Run() {
        taskruns::NextSecond();
        const int rc = taskruns::RunTask(task, errors);
        texts = testsupport::TakeLogTexts();
        return rc;
    }

    std::string user;
    std::string errors;
    std::vector<std::string> texts;
};

TEST_F(CopyMissingObjects, ALackingTriggerIsToldOnEveryRunAndMadeWhenItCanBe) {
    const std::string d = Quoted(db) + ".";
    Exec(source, "CREATE TABLE " + d + "t (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + d + "lg (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + d + "u (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + d + "o (id INT PRIMARY KEY)");
    // Defined by the destination's account, which may then make them there once it may make
    // triggers at all.
    Exec(source, "CREATE DEFINER = " + Account() + " TRIGGER " + d +
                     "t_ai AFTER INSERT ON t FOR EACH ROW INSERT INTO lg VALUES (NEW.id)");
    Exec(source, "CREATE DEFINER = " + Account() + " TRIGGER " + d +
                     "o_ai AFTER INSERT ON o FOR EACH ROW INSERT INTO lg VALUES (NEW.id)");
    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToServer));
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
    task.DestinationServer.Username = user;
    task.DestinationServer.Password = "Pw-missing-1";
    // The table o is left out; its trigger stays ticked in the selection's trigger list.
    CDatabaseItem& selection = task.BackupOptions.arrDatabase[0];
    selection.SelectState = kSelectPartly;
    for (CDatabaseObjectItem& table : selection.arrTableList) {
        if (table.Name == "o")
            table.SelectState = kSelectNone;
    }

    Run();
    EXPECT_NE(errors, "") << "the full copy could not make the trigger";
    EXPECT_EQ(Triggers(), "");
    // A table of the destination's own under the left-out table's name: the trigger could be
    // made on it, but it is not the copy's to make.
    Exec(target, "CREATE TABLE " + d + "o (id INT PRIMARY KEY)");

    const std::string told = "The destination lacks the trigger " + d +
                             "`t_ai` of the source, and it could not be made: ";
    for (int id = 1; id <= 2; ++id) {
        Exec(source, "INSERT INTO " + d + "u VALUES (" + std::to_string(id) + ")");
        Run();
        EXPECT_NE(errors.find(told), std::string::npos) << errors;
        EXPECT_EQ(errors.find("`o_ai`"), std::string::npos) << errors;
    }

    Exec(target, "GRANT TRIGGER ON " + Quoted(db) + ".* TO " + Account());
    Exec(source, "INSERT INTO " + d + "u VALUES (3)");
    EXPECT_EQ(Run(), kTaskRunSucceeded);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Triggers(), "t_ai");
    EXPECT_EQ(Value(target, "SELECT COUNT(*) FROM " + d + "u"), "3");
    bool made = false;
    bool leftOutTold = false;
    for (const std::string& text : texts) {
        made = made ||
               text.find("The destination lacked the trigger " + d + "`t_ai`") != std::string::npos;
        leftOutTold = leftOutTold || text.find("`o_ai`") != std::string::npos;
    }
    EXPECT_TRUE(made) << ::testing::PrintToString(texts);
    EXPECT_FALSE(leftOutTold) << ::testing::PrintToString(texts);

    Exec(source, "INSERT INTO " + d + "u VALUES (4)");
    EXPECT_EQ(Run(), kTaskRunSucceeded);
    EXPECT_EQ(errors, "");
}

}  // namespace
