// brisklyn-bench make-task for the copy types, as a user runs it: the destination connection
// and database options, and copy tasks made so run through run-task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/DataFilePassword.h"
#include "support/DumpRoundTrip.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace {

// Runs brisklyn-bench with `arguments` (the passwords travel in the environment only): its
// exit code, and what it printed in `out`.
int Bench(const std::string& arguments, std::string& out) {
    return roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " " + arguments + " 2>&1", out);
}

const char* const kSecond = "BRISKLYN_TEST2";

std::string ServerOptions(const std::string& prefix, const std::string& dest) {
    const CConnectionBlock c = testserver::Connection(prefix);
    return " --" + dest + "host " + c.Host + " --" + dest + "port " + std::to_string(c.Port) +
           " --" + dest + "user " + c.Username;
}

class CopyTaskCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testserver::Available(kSecond)) << "no second test server";
        std::string password;
        ASSERT_EQ(GetDataFilePassword(password), 0);
        setenv(kDataPasswordVariable, password.c_str(), 1);
        setenv("BRISKLYN_PASSWORD", testserver::Connection().Password.c_str(), 1);
        setenv("BRISKLYN_DEST_PASSWORD", testserver::Connection(kSecond).Password.c_str(), 1);
        ASSERT_OPEN_SESSION(source);
        ASSERT_OPEN_SESSION(destination, kSecond);
        db = testserver::UniqueDatabaseName().substr(0, 50);
        Drop();
        Exec(source, "CREATE DATABASE `" + db + "`");
        Exec(source, "CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO `" + db + "`.t VALUES (1), (2)");
        base = "make-task --data-folder " + (folder / "data") + ServerOptions("BRISKLYN_TEST", "") +
               ServerOptions(kSecond, "dest-");
    }
    void TearDown() override {
        Drop();
        unsetenv("BRISKLYN_PASSWORD");
        unsetenv("BRISKLYN_DEST_PASSWORD");
    }
    void Drop() {
        for (const std::string& name : {db, db + "_copy"}) {
            source.Execute("DROP DATABASE IF EXISTS `" + name + "`");
            destination.Execute("DROP DATABASE IF EXISTS `" + name + "`");
        }
    }
    void Exec(CMySQLSession& s, const std::string& sql) {
        ASSERT_EQ(s.Execute(sql), kSessionOk) << sql;
    }
    std::string Make(const std::string& arguments) {
        std::string out;
        EXPECT_EQ(Bench(base + arguments, out), 0) << out;
        return out.substr(0, out.find('\n'));
    }
    int RunTask(const std::string& id, std::string& out) {
        return Bench("run-task --data-folder " + (folder / "data") + " --id " + id, out);
    }

    CMySQLSession source;
    CMySQLSession destination;
    testsupport::TempFolder folder;
    std::string db, base;
};

TEST_F(CopyTaskCommands, MakeTaskRefusesWrongCopyOptions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" --type 2 --database a --database b --new-database x", "copies one database"},
        {" --type 5 --database a", "--dest-database or --new-database is needed"},
        {" --type 2 --database a --dest-database b --new-database c", "exclude each other"},
        {" --type 1 --database a --dest-database b", "does not apply"},
        {" --type 4 --database a --output-folder o", "does not apply"},
        {" --type 4 --database a --backup-type incremental", "does not apply"},
        {" --type 1", "--database is needed"},
    };
    for (const auto& [arguments, message] : cases) {
        std::string out;
        EXPECT_EQ(Bench(base + arguments, out), 64) << arguments;
        EXPECT_THAT(out, ::testing::HasSubstr(message)) << arguments;
    }
}

TEST_F(CopyTaskCommands, MadeCopyTasksRunThroughRunTask) {
    const std::string copy = Make(" --type 2 --database " + db + " --new-database %DATABASE%_copy");
    std::string out;
    EXPECT_EQ(RunTask(copy, out), 0) << out;
    EXPECT_EQ(roundtrip::Value(destination, "SELECT COUNT(*) FROM `" + db + "_copy`.t"), "2");

    const std::string chain =
        Make(" --type 1 --database " + db + " --backup-type incremental --name chain");
    ASSERT_EQ(RunTask(chain, out), 0) << out;
    Exec(source, "INSERT INTO `" + db + "`.t VALUES (3)");
    // A fragment ends before the second it starts in.
    const int64_t now = std::time(nullptr);
    while (std::time(nullptr) <= now)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RunTask(chain, out), 0) << out;
    EXPECT_THAT(out, ::testing::HasSubstr("info  Backing up the datas between "));
    EXPECT_EQ(roundtrip::Value(destination, "SELECT COUNT(*) FROM `" + db + "`.t"), "3");
}

}  // namespace
