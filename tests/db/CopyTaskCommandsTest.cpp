// brisklyn-bench make-task for the copy types, as a user runs it: the destination connection
// and database options, and copy tasks made so run through run-task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/DataFilePassword.h"
#include "platform/TestHold.h"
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

// A fragment killed while it applies its range, held by the test build at each point of a
// transaction's end, then killed: once the destination committed it, the next run takes the
// range up after it; while its COMMIT may be on its way, whether the destination has it cannot
// be told, and the next run makes a new chain's full copy. Either way the next run has no
// errors and the destination equals the source: a row applied twice would fail on its key, a
// count applied twice would count twice.
TEST_F(CopyTaskCommands, AFragmentKilledWhileApplyingIsTakenUpByTheNextRun) {
    Exec(source, "CREATE TABLE `" + db + "`.counter (k INT PRIMARY KEY, n INT)");
    Exec(source, "INSERT INTO `" + db + "`.counter VALUES (1, 0)");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"copy-transaction-committed", ": this run takes up where it left off."},
        {"copy-transaction-committing", "the run starts a new chain with a full backup."},
    };
    int row = 100;
    for (const auto& [point, said] : cases) {
        SCOPED_TRACE(point);
        const std::string chain =
            Make(" --type 1 --database " + db + " --backup-type incremental --name " + point);
        std::string out;
        ASSERT_EQ(RunTask(chain, out), 0) << out;
        for (int i = 0; i < 5; ++i) {
            Exec(source, "START TRANSACTION");
            Exec(source, "INSERT INTO `" + db + "`.t VALUES (" + std::to_string(++row) + ")");
            Exec(source, "UPDATE `" + db + "`.counter SET n = n + 1");
            Exec(source, "COMMIT");
        }
        const int64_t now = std::time(nullptr);
        while (std::time(nullptr) <= now)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const std::string held = folder / ("held-" + point);
        ASSERT_EQ(
            roundtrip::RunCommand(
                std::string(kTestHoldVariable) + "=" + point + ":" + held + " " + BRISKLYN_BENCH +
                    " run-task --data-folder " + (folder / "data") + " --id " + chain +
                    " >/dev/null 2>&1 & r=$!; " + "for i in $(seq 1 1200); do [ -e " + held +
                    " ] && break; sleep 0.05; done; kill -9 $r; wait $r; "
                    "echo \"killed $?\"",
                out),
            0);
        ASSERT_THAT(out, ::testing::HasSubstr("killed 137"));
        ASSERT_TRUE(std::filesystem::exists(held)) << "the run never reached " << point;

        EXPECT_EQ(RunTask(chain, out), 0) << out;
        EXPECT_THAT(out, ::testing::HasSubstr(said));
        EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("Duplicate entry"))) << out;
        for (const std::string& query : {"SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + db + "`.t",
                                         "SELECT n FROM `" + db + "`.counter"})
            EXPECT_EQ(roundtrip::Value(destination, query), roundtrip::Value(source, query))
                << query;
    }
}

}  // namespace
