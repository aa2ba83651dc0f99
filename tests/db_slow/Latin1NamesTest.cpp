// Names outside ASCII on servers whose own character set is latin1, the connections left to
// detect theirs: a database, a table, a column and a routine named so back up, restore (by the
// task and by the mariadb client), copy, and go on in their chains.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SlowServer.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;

constexpr const char* kLatin1Server =
    "BRISKLYN_SERVER_ARGS='--character-set-server=latin1 --collation-server=latin1_swedish_ci'";

// Both test servers, private and latin1 for this test alone.
class Latin1Servers {
  protected:
    testserver::PrivateServer sourceServer{"-latin1-one", 7, "BRISKLYN_TEST", kLatin1Server};
    testserver::PrivateServer targetServer{"-latin1-two", 8, taskruns::kSecond, kLatin1Server};
};

class Latin1Names : public Latin1Servers, public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sourceServer.Started());
        ASSERT_TRUE(targetServer.Started());
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        ASSERT_EQ(Value(source, "SELECT @@character_set_server"), "latin1");
        named = db + "_h2n\xC3\xA9";  // ...h2né
        const std::string d = Quoted(named) + ".";
        Exec(source, "DROP DATABASE IF EXISTS " + Quoted(named));
        Exec(source, "CREATE DATABASE " + Quoted(named));
        Exec(source, "CREATE TABLE " + d +
                         "`t\xC3\xA4` (id INT PRIMARY KEY, `c\xC3\xB6` VARCHAR(10))");  // tä, cö
        Exec(source, "INSERT INTO " + d + "`t\xC3\xA4` VALUES (1, 'a\xC3\xA4')");
        Exec(source,
             "CREATE PROCEDURE " + d + "`p\xC3\xB6`() SELECT COUNT(*) FROM `t\xC3\xA4`");  // pö
    }
    void TearDown() override {
        source.Execute("DROP DATABASE IF EXISTS " + Quoted(named));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(named));
        TwoServerTaskTest::TearDown();
    }

    // A task of `type` that selects the named database whole, its objects listed as the wizard
    // lists them (on a connection that detects its character set).
    void MakeNamedTask(int32_t type) {
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        // A session of its own: the fixture's has read values in their stored bytes, and its
        // results' character set is the server's since.
        CMySQLSession wizard;
        ASSERT_OPEN_SESSION(wizard);
        CDatabaseItem item;
        ASSERT_EQ(wizard.ListObjects(item, named), kSessionOk);
        item.Name = named;
        task.BackupOptions.arrDatabase = {item};
        task.BackupOptions.BackupType = kBackupIncremental;
    }

    void Change() {
        Exec(source, "INSERT INTO " + Quoted(named) + ".`t\xC3\xA4` VALUES (2, 'b\xC3\xB6')");
        Exec(source, "SET SESSION binlog_format = 'ROW'");
        Exec(source, "UPDATE " + Quoted(named) +
                         ".`t\xC3\xA4` SET `c\xC3\xB6` = 'c\xC3\xBC' "
                         "WHERE id = 1");
        Exec(source, "SET SESSION binlog_format = DEFAULT");
    }

    // The rows (hexadecimal, as stored) and the routines of the named database.
    std::string Contents(CMySQLSession& server) {
        return Value(server, "SELECT GROUP_CONCAT(id, ':', HEX(`c\xC3\xB6`) ORDER BY id) FROM " +
                                 Quoted(named) + ".`t\xC3\xA4`") +
               " / " +
               Value(server,
                     "SELECT GROUP_CONCAT(HEX(ROUTINE_NAME)) FROM information_schema.ROUTINES "
                     "WHERE ROUTINE_SCHEMA = '" +
                         named + "'");
    }

    std::string named;
    std::string errors;
};

TEST_F(Latin1Names, BackUpRestoreCopyAndChain) {
    ASSERT_NO_FATAL_FAILURE(MakeNamedTask(kTaskBackupToFiles));
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    Change();
    taskruns::NextSecond();
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    const std::vector<std::string> files = History().FileList;
    ASSERT_EQ(files.size(), 2u);
    const std::string expected = Contents(source);
    // The rows in the table's own set (latin1), the routine's name in UTF-8.
    ASSERT_EQ(expected, "1:63FC,2:62F6 / 70C3B6");

    CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Contents(target), expected) << "restored by the task";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(named));
    RestoreFiles(files);
    EXPECT_EQ(Contents(target), expected) << "restored by the client";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(named));
    Exec(source, "DELETE FROM " + Quoted(named) + ".`t\xC3\xA4` WHERE id = 2");
    Exec(source, "UPDATE " + Quoted(named) + ".`t\xC3\xA4` SET `c\xC3\xB6` = 'a\xC3\xA4'");
    std::filesystem::remove_all(data.Path() + "History");
    std::filesystem::create_directories(data.Path() + "History");
    ASSERT_NO_FATAL_FAILURE(MakeNamedTask(kTaskBackupToServer));
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    Change();
    taskruns::NextSecond();
    EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Contents(target), expected) << "copied";
}

}  // namespace
