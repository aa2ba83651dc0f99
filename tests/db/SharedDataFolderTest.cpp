// Whom the commands and the service trust with a data folder, run as the users that meet it:
// two local users of one group share the folder that root made for the group; root runs
// nothing that another user could have changed, so a task another user made never reads root's
// files for them; a folder above the data folder that others may write is refused; a data file
// that others may read is made its owner's alone, and said once. The tests that need two users
// run as root, the processes switching to uids and a group that /etc need not know; without
// root they check what one user can.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/FileHelpers.h"
#include "support/BenchCommand.h"
#include "support/DumpRoundTrip.h"
#include "support/LocalUsers.h"
#include "support/OtherUsers.h"
#include "support/ServiceProcess.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using benchtest::Bench;
using benchtest::Result;
using servicetest::ServiceProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::kMembersGroup;
using testsupport::kNobody;
using testsupport::kSomeoneElse;

constexpr std::chrono::seconds kProcessBound{60};

const char kRootNote[] =
    " (root runs no task of the shared folder: its tasks run as a member of its group, such as a "
    "service account)";

class SharedDataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testserver::Available()) << "no test server";
        ASSERT_TRUE(benchtest::ExportServerEnvironment(server));
        const CConnectionBlock c = testserver::Connection();
        setenv("BRISKLYN_DEST_PASSWORD", c.Password.c_str(), 1);
        destination = " --dest-host " + c.Host + " --dest-port " + std::to_string(c.Port) +
                      " --dest-user " + c.Username;
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE DATABASE `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)"), kSessionOk);
        // The other users pass through the test's folder to theirs.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    }
    void TearDown() override {
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        unsetenv("BRISKLYN_PASSWORD");
        unsetenv("BRISKLYN_DEST_PASSWORD");
        unsetenv(kSharedFolderVariable);
    }

    // A folder of `owner` and `group` with `mode`, made below the test's folder.
    std::string MakeFolder(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
        const std::string path = folder / name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }

    // brisklyn-bench with `arguments` as the user `uid` (of the group `group` too), under the
    // umask 077, in a runtime folder of that user's own; as this process's user when it is `uid`.
    Result BenchAs(uid_t uid, gid_t group, const std::string& arguments) {
        const bool self = uid == ::geteuid();
        const std::string name = "run-" + std::to_string(uid);
        if (!fs::exists(folder / name))
            MakeFolder(name, uid, self ? ::getegid() : uid, 0700);
        const std::string command = "umask 077; " + std::string(kRuntimeFolderVariable) + "=" +
                                    (folder / name) + " " + BRISKLYN_BENCH + " " + arguments;
        Result r;
        if (self)
            r.code = roundtrip::RunCommand("(" + command + ") 2>&1", r.out);
        else
            r.code = testsupport::RunAsUser(uid, group, command, r.out);
        return r;
    }

    // The task id make-task printed (its one line of digits).
    static std::string IdOf(const Result& made) {
        EXPECT_EQ(made.code, 0) << made.out;
        size_t start = 0;
        while (start < made.out.size()) {
            const size_t end = std::min(made.out.find('\n', start), made.out.size());
            const std::string line = made.out.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return line;
            start = end + 1;
        }
        return "";
    }

    // The number of files below `path` (not counting folders).
    static int FilesBelow(const std::string& path) {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    }

    // The ids of the rows of the test's table.
    std::vector<std::string> Rows() {
        std::vector<std::string> ids;
        for (const roundtrip::Row& row :
             roundtrip::RawRows(session, "SELECT id FROM `" + db + "`.t ORDER BY id"))
            ids.push_back(row[0].value_or("NULL"));
        return ids;
    }

    CMySQLSession session;
    testsupport::TempFolder folder;
    std::string server, destination, db;
};

// Two members of the group share the folder root made for it (one command: owned by root,
// setgid, writable by the group): each makes a task in the one task list and runs the other's,
// and what they make there stays the group's, readable and writable by it alone, whatever their
// umask. Root refuses it (its tasks run as a member). As a plain user, one user in the user's
// own group does the same.
TEST_F(SharedDataFolder, TwoMembersShareOneTaskListAndRunEachOthersTasks) {
    const bool root = ::geteuid() == 0;
    const gid_t group = root ? kMembersGroup : ::getegid();
    const uid_t first = root ? kNobody : ::geteuid();
    const uid_t second = root ? kSomeoneElse : ::geteuid();
    const std::string shared = MakeFolder("shared", root ? 0 : ::geteuid(), group, 02770);
    const std::string out = MakeFolder("out", root ? 0 : ::geteuid(), group, 02770);
    setenv(kSharedFolderVariable, shared.c_str(), 1);
    const std::string data = shared + "/Quennex/MySQL/Pellarim";
    const std::string make = "make-task --data-folder " + data + " --type 0" + server +
                             " --database " + db + " --output-folder " + out;

    const std::string firstTask = IdOf(BenchAs(first, group, make));
    const std::string secondTask = IdOf(BenchAs(second, group, make));
    ASSERT_FALSE(firstTask.empty());
    ASSERT_NE(firstTask, secondTask);
    for (const auto& [uid, id] : std::vector<std::pair<uid_t, std::string>>{
             {second, firstTask}, {first, secondTask}, {first, firstTask}}) {
        SCOPED_TRACE("user " + std::to_string(uid) + " runs task " + id);
        const Result run = BenchAs(uid, group, "run-task --data-folder " + data + " --id " + id);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_THAT(run.out, HasSubstr("info  Finished."));
    }
    std::vector<CTaskRecord> tasks;
    ASSERT_EQ(LoadTaskList(data + "/" + kTaskListFileName, tasks), 0);
    EXPECT_EQ(tasks.size(), 2u);
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & S_IRWXO, 0u);
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 07777, 02770u);
        } else {
            EXPECT_EQ(st.st_mode & 0660, 0660u);
        }
    }
    if (!root)
        return;
    const Result refused = Bench("run-task --data-folder " + data + " --id " + firstTask);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_THAT(refused.out, HasSubstr("the folder " + shared + " above the data folder " + data +
                                       "/ may be written by other users"));
    EXPECT_THAT(refused.out, HasSubstr(kRootNote));
}

// Root runs no task that another user could have changed: a restore task a user made in a
// shared folder that user owns, below a folder all may write in (where the user made the data
// folder first), or in the shared folder of a group, is refused by root's run-task and
// service; its `source` of a file only root may read never reaches a server.
TEST_F(SharedDataFolder, RootRunsNoTaskAnotherUserCouldHaveChanged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and another user";
    const std::string secret = folder / "secret.sql";
    testsupport::WriteBytes(secret, "INSERT INTO t VALUES (42);\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string evil = folder / "evil.sql";
    testsupport::WriteBytes(
        evil, "USE `" + db + "`;\nINSERT INTO t VALUES (1);\nsource " + secret + "\n");
    ASSERT_EQ(::chmod(evil.c_str(), 0644), 0);
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string refused;  // the folder named, after "the folder "
    } cases[] = {
        {"a shared folder the user made", kNobody, kNobody, 0755, "user-made"},
        {"below a folder all may write in", 0, 0, 01777, "all/Quennex"},
        {"the shared folder of a group", 0, kMembersGroup, 02770, "group"},
    };
    const std::vector<std::string> before = Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string(c.refused.substr(0, c.refused.find('/')));
        const std::string shared = MakeFolder(name, c.owner, c.group, c.mode);
        setenv(kSharedFolderVariable, shared.c_str(), 1);
        const std::string data = shared + "/Quennex/MySQL/Pellarim";
        // What the user made there: no start makes a data folder in a shared folder that its
        // group does not share.
        std::string made;
        ASSERT_EQ(testsupport::RunAsUser(kNobody, kMembersGroup, "mkdir -p " + data, made), 0)
            << made;
        const std::string id = IdOf(BenchAs(kNobody, kMembersGroup,
                                            "make-task --data-folder " + data + " --type 3" +
                                                destination + " --source-file " + evil));
        ASSERT_FALSE(id.empty());
        const Result run = Bench("run-task --data-folder " + data + " --id " + id);
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_THAT(run.out, HasSubstr("the folder " + (folder / c.refused) +
                                       " above the data folder " + data + "/ "));
        EXPECT_THAT(run.out, HasSubstr(kRootNote));
        EXPECT_THAT(run.out, Not(HasSubstr("Running...")));
        ServiceProcess service;
        ASSERT_TRUE(service.Start(folder / "run-root", data + "/", folder / "service.log"));
        EXPECT_EQ(service.WaitExit(kProcessBound), 1);
        EXPECT_THAT(testsupport::ReadBytes(folder / "service.log"),
                    HasSubstr("above the data folder " + data + "/ "));
        EXPECT_EQ(Rows(), before);
    }
}

// As ssh checks the folders above a key: a data folder below a folder that others may write in
// (not sticky) is refused by the commands and the service, naming that folder: another user
// could move it away during a run and put theirs in its place. Below a sticky one (as /tmp) it
// is used.
TEST_F(SharedDataFolder, AFolderAboveTheDataFolderThatOthersMayWriteIsRefused) {
    const std::string open = MakeFolder("open", ::geteuid(), ::getegid(), 0755);
    const std::string data = open + "/data";
    const uid_t self = ::geteuid();
    const std::string id =
        IdOf(BenchAs(self, 0,
                     "make-task --data-folder " + data + " --type 0" + server + " --database " +
                         db + " --output-folder " + (folder / "out")));
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string problem = "the folder " + open + " above the data folder " + data +
                                "/ may be written by other users (every user); only its owner "
                                "may write in it (chmod go-w, or chmod +t)";
    for (const Result& r :
         {BenchAs(self, 0, "run-task --data-folder " + data + " --id " + id),
          BenchAs(self, 0,
                  "make-task --data-folder " + data + " --type 0" + server + " --database " + db +
                      " --output-folder " + (folder / "out"))}) {
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(problem));
        EXPECT_THAT(r.out, Not(HasSubstr("Running...")));
    }
    ServiceProcess service;
    ASSERT_TRUE(service.Start(folder / "service-run", data + "/", folder / "service.log"));
    EXPECT_EQ(service.WaitExit(kProcessBound), 1);
    EXPECT_THAT(testsupport::ReadBytes(folder / "service.log"), HasSubstr(problem));
    EXPECT_TRUE(!fs::exists(folder / "out") || fs::is_empty(folder / "out"));

    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const Result run = BenchAs(self, 0, "run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(run.code, 0) << run.out;
}

// Data files that older builds wrote under the usual umask (0644) are made their owner's alone
// when a command meets them, and the command says so once: make-task and run-task on stderr, a
// run in its run log. One the user cannot change (root's, in a data folder of the user's) is
// refused, naming it and `chmod 600`.
TEST_F(SharedDataFolder, ADataFileOthersMayReadIsMadeItsOwnersAloneAndSaidOnce) {
    const std::string data = folder / "data";
    const uid_t self = ::geteuid();
    const std::string make = "make-task --data-folder " + data + " --type 0" + server +
                             " --database " + db + " --output-folder " + (folder / "out");
    const std::string id = IdOf(BenchAs(self, 0, make));
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    ASSERT_EQ(BenchAs(self, 0, run).code, 0);
    std::string index;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.path().filename() == "logs.index")
            index = entry.path().string();
    }
    ASSERT_FALSE(index.empty());
    const std::vector<std::string> files = {data + "/" + kTaskListFileName, data + "/options.dat",
                                            index};
    for (const std::string& file : files)
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    const Result first = BenchAs(self, 0, run);
    EXPECT_EQ(first.code, 0) << first.out;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string said =
            "The data file " + file +
            " could be read by other users; it is now readable by its owner alone.";
        const size_t at = first.out.find(said);
        EXPECT_NE(at, std::string::npos) << first.out;
        EXPECT_EQ(first.out.find(said, at + 1), std::string::npos) << first.out;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    const Result second = BenchAs(self, 0, run);
    EXPECT_EQ(second.code, 0) << second.out;
    EXPECT_THAT(second.out, Not(HasSubstr("could be read by other users")));

    if (self != 0)
        return;  // only root can give the data folder to another user
    for (const auto& entry : fs::recursive_directory_iterator(data))
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((folder / "out").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((data + "/options.dat").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((data + "/options.dat").c_str(), 0644), 0);
    const Result refused = BenchAs(kNobody, testsupport::kNoOtherGroup, run);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_THAT(refused.out, HasSubstr("the data file " + data +
                                       "/options.dat may be read by other users; only its owner "
                                       "may read it (chmod 600)"));
}

// A user of a private user group (a group of the user's own name with no other member, as
// `useradd -U` gives each user) under the umask 002 makes folders its group may write in: they
// are that user's alone, as Debian's ssh counts them, and the commands take a data folder and
// a runtime folder below them. Once another user joins the group, they may be written by that
// user too, and are refused, naming who.
TEST_F(SharedDataFolder, APrivateUserGroupIsItsUsersAloneUntilAnotherUserJoinsIt) {
    const std::string tag = std::to_string(::getpid() % 100000);
    testsupport::LocalUser user("bkpg" + tag);
    testsupport::LocalUser other("bkpo" + tag);
    if (!user.Added() || !other.Added())
        GTEST_SKIP() << "needs root and useradd";
    // The home of a private group's user (2775, as the systems give), its folders made
    // under the umask 002.
    const std::string home = MakeFolder("home", user.Uid(), user.Gid(), 02775);
    const std::string data = home + "/Documents/Quennex/MySQL/Pellarim";
    const std::string base = "umask 002; mkdir -p " + home + "/Documents && " +
                             std::string(kRuntimeFolderVariable) + "=" + home + "/run " +
                             BRISKLYN_BENCH + " ";
    const std::string make = "make-task --data-folder " + data + " --type 0" + server +
                             " --database " + db + " --output-folder " + home + "/out";
    auto as = [&](const std::string& arguments) {
        Result r;
        r.code =
            testsupport::RunAsUser(user.Uid(), testsupport::kNoOtherGroup, base + arguments, r.out);
        return r;
    };
    const std::string id = IdOf(as(make));
    ASSERT_FALSE(id.empty());
    struct stat st {};
    ASSERT_EQ(::stat((home + "/Documents").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u);
    const Result run = as("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("info  Finished."));

    ASSERT_TRUE(other.JoinGroup(user.Name()));
    for (const Result& r : {as("run-task --data-folder " + data + " --id " + id), as(make)}) {
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(home + " above the "));
        EXPECT_THAT(r.out, HasSubstr("may be written by other users (the members of the group " +
                                     user.Name() + ": " + other.Name() + ")"));
        EXPECT_THAT(r.out, Not(HasSubstr("Running...")));
    }
}

// A task's claim that a member cannot take is no claim: another member's Runs/<id>.lock left
// only its owner's (0600, made before the folder was shared, or copied in), or put there as a
// link or a FIFO, refuses the run, naming the file, why, and the command that mends it; the
// run never goes on beside another run of the task. A link or FIFO in place of the folder's
// lock refuses the start too.
TEST_F(SharedDataFolder, AClaimThatCannotBeTakenRefusesTheRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and another user";
    const gid_t group = kMembersGroup;
    const std::string shared = MakeFolder("shared", 0, group, 02770);
    setenv(kSharedFolderVariable, shared.c_str(), 1);
    const std::string data = shared + "/Quennex/MySQL/Pellarim";
    const std::string seven = folder / "seven.sql";
    testsupport::WriteBytes(seven, "USE `" + db + "`;\nINSERT INTO t VALUES (7);\n");
    ASSERT_EQ(::chmod(seven.c_str(), 0644), 0);
    const std::string id = IdOf(BenchAs(
        kNobody, group,
        "make-task --data-folder " + data + " --type 3" + destination + " --source-file " + seven));
    ASSERT_FALSE(id.empty());
    const std::string lock = data + "/Runs/" + id + ".lock";
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    ASSERT_TRUE(::mkdir((data + "/Runs").c_str(), 02770) == 0 || errno == EEXIST);
    ASSERT_EQ(::chown((data + "/Runs").c_str(), kNobody, group), 0);
    ASSERT_EQ(::chmod((data + "/Runs").c_str(), 02770), 0);
    const struct {
        const char* what;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"another member's lock of its owner alone",
         [&] {
             testsupport::WriteBytes(lock, "");
             ASSERT_EQ(::chown(lock.c_str(), kNobody, group), 0);
             ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
         },
         "the lock file " + lock +
             " may be opened by its owner (nobody) alone; the members of "
             "the group that shares its folder must open it too (chmod 660)"},
        {"a link", [&] { ASSERT_EQ(::symlink("/dev/null", lock.c_str()), 0); },
         lock + " is a symbolic link, and no link is followed there (remove it)"},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(lock.c_str(), 0660), 0);
             ASSERT_EQ(::chown(lock.c_str(), kNobody, group), 0);
         },
         "the lock file " + lock + " is not a regular file (remove it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(lock.c_str());
        c.make();
        const Result refused = BenchAs(kSomeoneElse, group, run);
        EXPECT_EQ(refused.code, 1) << refused.out;
        EXPECT_THAT(refused.out, HasSubstr(c.told));
        EXPECT_THAT(refused.out, Not(HasSubstr("Running...")));
        EXPECT_EQ(Rows(), std::vector<std::string>{});
    }
    // Mended, as it says, the run goes on.
    ::unlink(lock.c_str());
    testsupport::WriteBytes(lock, "");
    ASSERT_EQ(::chown(lock.c_str(), kNobody, group), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0660), 0);
    const Result ran = BenchAs(kSomeoneElse, group, run);
    EXPECT_EQ(ran.code, 0) << ran.out;
    EXPECT_EQ(Rows(), std::vector<std::string>{"7"});
}

// Root writes no backup where another user could change it: an output folder that others may
// write (a user made it 777 for root), or below one, is refused as a data folder is, before
// anything is written there (a sticky folder above it, as /tmp, is taken). Another user's run
// into a folder others may write is told so once in its run log, and goes on.
TEST_F(SharedDataFolder, RootRefusesAnOutputFolderOthersMayWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and another user";
    const std::string open = MakeFolder("open", kNobody, kNobody, 0777);
    const std::string sticky = MakeFolder("sticky", 0, 0, 01777);
    const std::string kept = MakeFolder("sticky/root", 0, 0, 0700);
    const std::string below = MakeFolder("open/below", 0, 0, 0700);
    const struct {
        const char* what;
        std::string output;
        std::string told;  // "" when the run succeeds
    } cases[] = {
        {"a folder of another user, open to all", open,
         "The output folder " + open + "/ belongs to another user"},
        {"a folder of root's, open to all", MakeFolder("open-root", 0, 0, 0777),
         "The output folder " + (folder / "open-root") +
             "/ may be written by other users (every user)"},
        {"below a folder open to all", below,
         "The folder " + open + " above the output folder " + below + "/ "},
        {"below a sticky folder", kept, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = folder / ("data-" + std::to_string(&c - cases));
        const std::string id = IdOf(Bench("make-task --data-folder " + data + " --type 0" + server +
                                          " --database " + db + " --output-folder " + c.output));
        ASSERT_FALSE(id.empty());
        const Result run = Bench("run-task --data-folder " + data + " --id " + id);
        if (c.told.empty()) {
            EXPECT_EQ(run.code, 0) << run.out;
            EXPECT_EQ(FilesBelow(c.output), 1);
            continue;
        }
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_THAT(run.out, HasSubstr(c.told));
        EXPECT_THAT(run.out, HasSubstr("Root writes no backup file where another user could "
                                       "change it."));
        EXPECT_EQ(FilesBelow(c.output), 0) << c.output;
    }

    const std::string data = MakeFolder("user-data", kNobody, kNobody, 0700);
    const std::string userOpen = MakeFolder("user-open", kNobody, kNobody, 0777);
    const std::string id = IdOf(BenchAs(kNobody, testsupport::kNoOtherGroup,
                                        "make-task --data-folder " + data + " --type 0" + server +
                                            " --database " + db + " --output-folder " + userOpen));
    const Result run = BenchAs(kNobody, testsupport::kNoOtherGroup,
                               "run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(run.code, 0) << run.out;
    const std::string said = "The output folder " + userOpen + "/ may be written by other users";
    const size_t at = run.out.find(said);
    EXPECT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(said, at + 1), std::string::npos) << run.out;
    EXPECT_FALSE(fs::is_empty(userOpen));
}

// No start makes the shared folder: root made it once for its group, as the guide says. The
// service, make-task and run-task on the data folder of a shared folder that is not there make
// nothing and say which command makes it; on one whose group does not share it (the tree an
// earlier root start made, 0755 root:root), they make no data folder in it and say how to
// share it.
TEST_F(SharedDataFolder, NoStartMakesTheSharedFolder) {
    const std::string shared = folder / "missing";
    setenv(kSharedFolderVariable, shared.c_str(), 1);
    const std::string data = shared + "/Quennex/MySQL/Pellarim";
    const std::string install = "install -d -o root -g brisklyn -m 2770 " + shared;
    const Result made = Bench("make-task --data-folder " + data + " --type 0" + server +
                              " --database " + db + " --output-folder " + (folder / "out"));
    EXPECT_EQ(made.code, 1) << made.out;
    EXPECT_THAT(made.out, HasSubstr("the shared folder " + shared + " is not there; "));
    EXPECT_THAT(made.out, HasSubstr(install));
    const Result run = Bench("run-task --data-folder " + data + " --id 1");
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr(install));
    ServiceProcess service;
    ASSERT_TRUE(service.Start(folder / "service-run", data + "/", folder / "service.log"));
    EXPECT_EQ(service.WaitExit(kProcessBound), 1);
    EXPECT_THAT(testsupport::ReadBytes(folder / "service.log"), HasSubstr(install));
    EXPECT_FALSE(fs::exists(shared));

    const std::string plain = MakeFolder("plain", ::geteuid(), ::getegid(), 0755);
    setenv(kSharedFolderVariable, plain.c_str(), 1);
    const Result unshared =
        Bench("make-task --data-folder " + plain + "/Quennex/MySQL/Pellarim --type 0" + server +
              " --database " + db + " --output-folder " + (folder / "out"));
    EXPECT_EQ(unshared.code, 1) << unshared.out;
    EXPECT_THAT(unshared.out,
                HasSubstr("the shared folder " + plain + " is not shared by a group"));
    EXPECT_THAT(unshared.out, HasSubstr("chmod 2770 " + plain));
    EXPECT_TRUE(fs::is_empty(plain));
}

}  // namespace
