// The whole road headless, as the program runs it, on the group's private server: a task made
// from the command line (brisklyn-bench make-task) writes its full backup and then an
// incremental fragment in the same chain folder, each run's log printed; a restore task of the
// two files, given in the wrong order, brings the rows of both into the second test server.
// The fragment is the binary log between the two runs: on a shared server it would also hold
// what other tests wrote meanwhile (accounts made and dropped), which the restore would then
// replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/DataFilePassword.h"
#include "support/BenchCommand.h"
#include "support/SlowServer.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace {

using benchtest::Bench;
using benchtest::Result;
using testserver::kSlowPrefix;

// The connection options of brisklyn-bench for the server under `prefix`, its password put
// into `passwordVariable`.
std::string ServerOptions(const char* prefix, const char* passwordVariable,
                          const std::string& option) {
    const CConnectionBlock c = testserver::Connection(prefix);
    setenv(passwordVariable, c.Password.c_str(), 1);
    return " --" + option + "host " + c.Host + " --" + option + "port " + std::to_string(c.Port) +
           " --" + option + "user " + c.Username;
}

class BenchTaskChain : public testserver::SlowServerTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        ASSERT_TRUE(testserver::Available("BRISKLYN_TEST2")) << "no second test server";
        std::string password;
        ASSERT_EQ(GetDataFilePassword(password), 0);
        setenv(kDataPasswordVariable, password.c_str(), 1);
        db = testserver::UniqueDatabaseName();
        Exec("DROP DATABASE IF EXISTS `" + db + "`");
        Exec("CREATE DATABASE `" + db + "`");
        Exec("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)");
        data = folder / "data";
    }
    void TearDown() override {
        s.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        unsetenv("BRISKLYN_PASSWORD");
        unsetenv("BRISKLYN_DEST_PASSWORD");
    }

    testsupport::TempFolder folder;
    std::string data, db;
};

TEST_F(BenchTaskChain, MadeTasksBackUpAChainAndRestoreIt) {
    Exec("INSERT INTO `" + db + "`.t VALUES (1), (2), (3)");
    const std::string source = ServerOptions(kSlowPrefix, "BRISKLYN_PASSWORD", "");
    const Result madeBackup =
        Bench("make-task --data-folder " + data + " --type 0" + source + " --database " + db +
              " --output-folder " + (folder / "out") + " --backup-type incremental --name nightly");
    ASSERT_EQ(madeBackup.code, 0) << madeBackup.out;
    const std::string id = madeBackup.out.substr(0, madeBackup.out.find('\n'));
    const Result full = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(full.code, 0) << full.out;
    EXPECT_THAT(full.out, ::testing::HasSubstr("info  Backing up the table: " + db + ".t..."));
    EXPECT_THAT(full.out, ::testing::HasSubstr("info  Finished."));
    Exec("INSERT INTO `" + db + "`.t VALUES (4)");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a time code of its own
    const Result fragment = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(fragment.code, 0) << fragment.out;
    EXPECT_THAT(fragment.out, ::testing::HasSubstr("info  Backing up the incremental data"));

    // One chain folder with both files.
    std::vector<std::string> files, paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path().parent_path(),
                      std::filesystem::path(folder / "out"));
            files.push_back(entry.path().filename().string());
            paths.push_back(entry.path().string());
        }
    }
    ASSERT_THAT(files, ::testing::UnorderedElementsAre(::testing::StartsWith("nightly_"),
                                                       ::testing::EndsWith("_inc001.sql")));
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.ends_with("_inc001.sql") && !b.ends_with("_inc001.sql");
    });

    CMySQLSession other;
    ASSERT_OPEN_SESSION(other, "BRISKLYN_TEST2");
    other.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    const std::string destination =
        ServerOptions("BRISKLYN_TEST2", "BRISKLYN_DEST_PASSWORD", "dest-");
    EXPECT_EQ(Bench("make-task --data-folder " + data + " --type 3" + destination).code, 64);
    const Result made = Bench("make-task --data-folder " + data + " --type 3" + destination +
                              " --source-file " + paths[0] + " --source-file " + paths[1]);
    ASSERT_EQ(made.code, 0) << made.out;
    const Result restore = Bench("run-task --data-folder " + data + " --id " +
                                 made.out.substr(0, made.out.find('\n')));
    EXPECT_EQ(restore.code, 0) << restore.out;

    std::string rows;
    EXPECT_EQ(
        other.QuerySingleValue("SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + db + "`.t", rows), 0);
    EXPECT_EQ(rows, "1,2,3,4");
    other.Execute("DROP DATABASE IF EXISTS `" + db + "`");
}

}  // namespace
