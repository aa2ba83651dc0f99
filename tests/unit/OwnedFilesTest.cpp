// Files and folders that other users must not change or read: a data file rewritten keeps its
// owner, group and permissions; a data folder that others could have written in, or that lies
// below a folder others could change, or that holds a link, is refused; a data file others may
// read is made its owner's alone; the shared folder is its group's; backup files and their
// folders are their owner's alone whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/FolderTree.h"
#include "platform/PartialFile.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/OtherUsers.h"
#include "support/TempFolder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteBytes;

using testsupport::kNobody;
using testsupport::kSomeoneElse;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// The umask for one scope.
class Umask {
  public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

// A run as root rewrote a user's task list and run-log index: they stayed the user's, so that
// the user's own commands can still read and write them. Both ways of rewriting a file keep
// what the old file had; a new file gets the mode asked for, whatever the umask.
TEST(AtomicRewrite, AFileRewrittenKeepsItsOwnerGroupAndMode) {
    TempFolder temp;
    const Umask mask(0);
    const bool root = ::geteuid() == 0;
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "WriteFileAtomically" : "CAtomicFileWriter");
        const std::string path = temp / (whole ? "tasks.tsk" : "logs.index");
        WriteBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        if (whole) {
            ASSERT_EQ(WriteFileAtomically(path, "new"), 0);
        } else {
            CAtomicFileWriter writer;
            ASSERT_EQ(writer.Open(path), 0);
            ASSERT_EQ(writer.Write("new"), 0);
            ASSERT_EQ(writer.Commit(), 0);
        }
        const struct stat st = StatOf(path);
        EXPECT_EQ(testsupport::ReadBytes(path), "new");
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (root) {
            EXPECT_EQ(st.st_uid, kNobody);
            EXPECT_EQ(st.st_gid, kNobody);
        }
    }
    ASSERT_EQ(WriteFileAtomically(temp / "new.dat", "x"), 0);
    EXPECT_EQ(StatOf(temp / "new.dat").st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(temp / "new.dat").st_uid, ::geteuid());
}

// A backup file holds the whole data of what it backs up, and a folder a run makes for backup
// files holds them: their owner's alone, under any umask.
TEST(BackupFileModes, ABackupFileAndTheFoldersMadeForItAreTheOwnersAlone) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        TempFolder temp;
        const Umask scoped(mask);
        const std::string folder = temp / "backups/daily/";
        ASSERT_EQ(CreateFolderTree(folder), 0);
        EXPECT_EQ(StatOf(temp / "backups").st_mode & 07777, 0700u);
        EXPECT_EQ(StatOf(folder).st_mode & 07777, 0700u);
        CPartialFile file;
        ASSERT_EQ(file.Create(folder, "db.sql", "7", /*replace=*/true), 0);
        EXPECT_EQ(StatOf(file.TemporaryPath()).st_mode & 07777, 0600u);
        ASSERT_EQ(file.Finish(), 0);
        ASSERT_EQ(file.PutInPlace(), 0);
        EXPECT_EQ(StatOf(folder + "db.sql").st_mode & 07777, 0600u);
        // A folder that was there keeps its mode.
        ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
        ASSERT_EQ(CreateFolderTree(folder), 0);
        EXPECT_EQ(StatOf(folder).st_mode & 07777, 0750u);
    }
}

// ---- The data folder

struct FolderCase {
    const char* what;
    std::string path;  // below the data folder ("" for the folder itself)
    bool folder;
    mode_t mode;
    uid_t owner;               // applied as root only
    std::string problem;       // "" when the data folder may be used
    bool sharedGroup = false;  // in a group others share (SharedGroupOfTest), as root
};

// Makes a data folder with a few data files of its own user, then gives `path` the case's
// mode (and owner).
void MakeDataFolder(const std::string& data, const FolderCase& c) {
    fs::create_directories(data + "Logs/task/");
    fs::create_directories(data + "History/task/");
    fs::create_directories(data + "Runs/");
    fs::create_directories(data + "Temp/_20240101000000_abcdef/");
    for (const char* file : {"tasks.tsk", "options.dat", "Logs/errors.rpt", "Logs/task/logs.index",
                             "History/task/history.index", "Runs/4.run", "Runs/4.lock",
                             "Temp/_20240101000000_abcdef/x.sql"})
        WriteBytes(data + file, "x");
    for (const char* folder :
         {"", "Logs/", "Logs/task/", "History/", "History/task/", "Runs/", "Temp/"})
        ::chmod((data + folder).c_str(), 0700);
    const std::string path = data + c.path;
    if (!c.path.empty() && !fs::exists(path)) {
        if (c.folder)
            fs::create_directories(path);
        else
            WriteBytes(path, "x");
    }
    ::chmod(path.c_str(), c.mode);
    if (::geteuid() == 0)
        ::chown(path.c_str(), c.owner, c.sharedGroup ? testsupport::SharedGroupOfTest() : c.owner);
}

// As the runtime folder: a data folder, or a data file in it, that another user owns or that
// users other than its owner may write is refused, in the same words; what Temp/ holds and
// lock files are no data the runs read. The files of the tasks' folders under Logs/ and
// History/ are checked when they are read (DataFileReadTest.cpp), their folders here.
TEST(DataFolderCheck, AFolderOrFileOthersCouldChangeIsRefused) {
    const uid_t self = ::geteuid();
    const bool root = self == 0;
    TempFolder temp;
    const std::vector<FolderCase> cases = {
        {"its own", "", true, 0700, self, ""},
        {"readable by others", "", true, 0755, self, ""},
        {"group may write the folder", "", true, 0770, self,
         root ? "the data folder {} may be written by other users (the members of the group "
                "64999); only its owner may write in it (chmod 700)"
              : "the data folder {} may be written by other users",
         true},
        {"others may write the task list", "tasks.tsk", false, 0646, self,
         "the data file {}tasks.tsk may be written by other users (every user); only its owner "
         "may write in it (chmod 600)"},
        {"a run log's folder open to all", "Logs/task/", true, 01777, self,
         "the data folder {}Logs/task/ may be written by other users"},
        {"a file of the run notes", "Runs/4.run", false, 0666, self,
         "the data file {}Runs/4.run may be written by other users"},
        {"a stray file", "notes.txt", false, 0620, self,
         "the data file {}notes.txt may be written by other users", true},
        {"what Temp/ holds", "Temp/_20240101000000_abcdef/x.sql", false, 0666, self, ""},
        {"a lock file, given its mode", "Runs/4.lock", false, 0666, self, ""},
        {"Temp/ itself", "Temp/", true, 0777, self,
         "the data folder {}Temp/ may be written by other users"},
        {"the error reports", "Logs/errors.rpt", false, 0666, self,
         "the data file {}Logs/errors.rpt may be written by other users"},
        {"a run-log index, checked when read", "Logs/task/logs.index", false, 0666, self, ""},
        {"a run log, checked when read", "Logs/task/7-2024-1-1 0-0-0.log", false, 0646, self, ""},
        {"a backup history, checked when read", "History/task/history.index", false, 0666, self,
         ""},
        {"a task's history folder", "History/task/", true, 0777, self,
         "the data folder {}History/task/ may be written by other users"},
        {"a task folder's inner folder", "Logs/ab/cd/", true, 0770, self,
         "the data folder {}Logs/ab/cd/ may be written by other users", true},
    };
    std::vector<FolderCase> all = cases;
    if (root) {
        all.push_back({"another user's folder", "", true, 0700, kNobody,
                       "the data folder {} belongs to another user"});
        all.push_back({"another user's file", "options.dat", false, 0600, kNobody,
                       "the data file {}options.dat belongs to another user"});
        all.push_back({"another user's lock file", "Runs/4.lock", false, 0600, kNobody,
                       "the lock file {}Runs/4.lock belongs to another user"});
        all.push_back({"another user's error reports", "Logs/errors.rpt", false, 0600, kNobody,
                       "the data file {}Logs/errors.rpt belongs to another user"});
        all.push_back({"another user's run-log index, checked when read", "Logs/task/logs.index",
                       false, 0600, kNobody, ""});
        all.push_back({"another user's task folder", "Logs/task/", true, 0700, kNobody,
                       "the data folder {}Logs/task/ belongs to another user"});
    }
    int n = 0;
    for (const FolderCase& c : all) {
        SCOPED_TRACE(c.what);
        const std::string data = temp / ("data" + std::to_string(n++) + "/");
        MakeDataFolder(data, c);
        std::string problem;
        const int rc = CheckDataFolder(data, temp / "shared/Quennex/MySQL/Pellarim/", problem);
        if (c.problem.empty()) {
            EXPECT_EQ(rc, 0) << problem;
            EXPECT_EQ(problem, "");
        } else {
            std::string expected = c.problem;
            expected.replace(expected.find("{}"), 2, data);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(problem.substr(0, expected.size()), expected) << problem;
        }
    }
    std::string problem;
    EXPECT_EQ(CheckDataFolder(temp / "missing/", "", problem), 0);  // made for its owner alone
    WriteBytes(temp / "plain", "x");
    EXPECT_EQ(CheckDataFolder(temp / "plain/", "", problem), -1);
    EXPECT_EQ(problem, "cannot use the data folder " + (temp / "plain/") + ": Not a directory");
}

// Root runs no task that another user could have changed: it takes no folder or file of
// another user, nor one that anyone but root may write, the shared folder of a group included
// (whose tasks run as a member of the group), and says so.
TEST(DataFolderCheck, RootTakesNoFolderAnotherUserCouldChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    TempFolder temp;
    const std::string shared = temp / "shared/";
    const std::string data = shared + "Quennex/MySQL/Pellarim/";
    const std::string rootNote =
        " (root runs no task of the shared folder: its tasks run as a member of its group, such "
        "as a service account)";
    MakeDataFolder(data, {"", "", true, 0700, 0, ""});
    std::string problem;
    EXPECT_EQ(CheckDataFolder(data, data, problem), 0) << problem;

    // The shared folder's data folder made by another user (who made it first).
    for (const char* path : {"Quennex/", "Quennex/MySQL/", "Quennex/MySQL/Pellarim/"})
        ASSERT_EQ(::chown((shared + path).c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckDataFolder(data, data, problem), -1);
    EXPECT_EQ(problem, "the folder " + shared + "Quennex above the data folder " + data +
                           " belongs to another user" + rootNote);
    for (const char* path : {"Quennex/", "Quennex/MySQL/", "Quennex/MySQL/Pellarim/"})
        ASSERT_EQ(::chown((shared + path).c_str(), 0, 0), 0);

    // The shared folder as its group shares it, with root's files in it.
    ASSERT_EQ(::chown(shared.c_str(), 0, testsupport::kMembersGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    EXPECT_EQ(CheckDataFolder(data, data, problem), -1);
    EXPECT_EQ(problem, "the folder " + temp / "shared" + " above the data folder " + data +
                           " may be written by other users (the members of the group 64999); "
                           "it is shared by that group (2770, a mode it keeps)" +
                           rootNote);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown((data + "options.dat").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckDataFolder(data, data, problem), -1);
    EXPECT_EQ(problem, "the data file " + data + "options.dat belongs to another user" + rootNote);
    ASSERT_EQ(::chown((data + "options.dat").c_str(), 0, testsupport::kMembersGroup), 0);
    ASSERT_EQ(::chmod((data + "options.dat").c_str(), 0660), 0);
    EXPECT_EQ(CheckDataFolder(data, data, problem), -1);
    EXPECT_EQ(problem.rfind("the data file " + data + "options.dat may be written by other", 0), 0u)
        << problem;
}

// ---- The folders above it

// As ssh checks the folders above a key: a data folder or a runtime folder below a folder that
// others may write in is refused, naming that folder, unless it is sticky (as /tmp is), and
// nothing is made in it; so one reached through a link or below a folder of another user.
// Another user could otherwise move it away during a run and put one of theirs in its place.
TEST(DataFolderCheck, AFolderAboveItThatOthersMayChangeIsRefused) {
    TempFolder temp;
    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0777, true}, {0770, true}, {0757, true}, {01777, false}, {0755, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string above = temp / ("above" + std::to_string(c.mode));
        ASSERT_EQ(::mkdir(above.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        // Its group one that others share: a group of its owner alone counts as its owner.
        ASSERT_EQ(::chown(above.c_str(), ::geteuid(), testsupport::SharedGroupOfTest()), 0);
        const std::string who = (c.mode & S_IWOTH) != 0
                                    ? " (every user)"
                                    : " (the members of the group " +
                                          std::to_string(testsupport::SharedGroupOfTest()) + ")";
        for (const std::string& data : {above + "/made/data/", above + "/missing/data/"}) {
            if (data.find("made") != std::string::npos)
                MakeDataFolder(data, {"", "", true, 0700, ::geteuid(), ""});
            std::string problem;
            EXPECT_EQ(CheckDataFolder(data, "", problem), c.refused ? -1 : 0) << problem;
            if (c.refused) {
                EXPECT_EQ(problem, "the folder " + above + " above the data folder " + data +
                                       " may be written by other users" + who +
                                       "; only its owner may write in it (chmod go-w, or chmod "
                                       "+t)");
            }
        }
        std::string problem;
        const std::string runtime = above + "/made/run/";
        EXPECT_EQ(PrepareRuntimeFolder(runtime, problem) != 0, c.refused) << problem;
        if (c.refused) {
            EXPECT_EQ(problem, "the folder " + above + " above the runtime folder " + runtime +
                                   " may be written by other users" + who +
                                   "; only its owner may write in it (chmod go-w, or chmod +t)");
            EXPECT_FALSE(fs::exists(runtime));
        }
    }
    if (::geteuid() != 0)
        return;  // only root can give a folder or a link to another user
    const std::string own = temp / "own/data/";
    MakeDataFolder(own, {"", "", true, 0700, 0, ""});
    ASSERT_EQ(::symlink((temp / "own").c_str(), (temp / "link").c_str()), 0);
    std::string problem;
    EXPECT_EQ(CheckDataFolder(temp / "link/data/", "", problem), 0) << problem;
    ASSERT_EQ(::lchown((temp / "link").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckDataFolder(temp / "link/data/", "", problem), -1);
    EXPECT_EQ(problem, "the link " + temp / "link" + " above the data folder " +
                           temp / "link/data/" + " belongs to another user");
    ASSERT_EQ(::chown((temp / "own").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(CheckDataFolder(own, "", problem), -1);
    EXPECT_EQ(problem, "the folder " + temp / "own" + " above the data folder " + own +
                           " belongs to another user");
}

// ---- Links

// No link in a data folder is followed: one in place of Temp/, Runs/, a data file or a task's
// folder is refused (a task's run log, when it is read: DataFileReadTest.cpp); and the emptying
// of Temp/ at a start leaves whatever a link planted there points at.
TEST(DataFolderCheck, ALinkInTheDataFolderIsNeverFollowed) {
    TempFolder temp;
    const std::string precious = temp / "precious/";
    const std::string unpack = precious + "_20240101000000_abcdef/";
    fs::create_directories(unpack);
    WriteBytes(precious + "keep.txt", "x");
    WriteBytes(unpack + "keep.sql", "x");
    WriteBytes(temp / "elsewhere.tsk", "x");
    const struct {
        const char* name;
        std::string target;
    } cases[] = {{"Temp", precious},
                 {"Runs", precious},
                 {"tasks.tsk", temp / "elsewhere.tsk"},
                 {"History/task", precious},
                 {"Logs/task", precious}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = temp / ("data" + std::to_string(n++) + "/");
        MakeDataFolder(data, {"", "", true, 0700, ::geteuid(), ""});
        fs::remove_all(data + c.name);
        ASSERT_EQ(::symlink(c.target.c_str(), (data + c.name).c_str()), 0);
        std::string problem;
        EXPECT_EQ(CheckDataFolder(data, "", problem), -1);
        EXPECT_EQ(problem, "the path " + data + c.name +
                               " is a symbolic link, and no link is followed there (remove it)");
        EmptyTempFolder(data + kTempFolderName);
        RemoveCutOffUnpackFolders(data + kTempFolderName);
    }
    EXPECT_TRUE(fs::exists(precious + "keep.txt"));
    EXPECT_TRUE(fs::exists(unpack + "keep.sql"));
    // A link in Temp/ goes as a link.
    const std::string data = temp / "data/";
    MakeDataFolder(data, {"", "", true, 0700, ::geteuid(), ""});
    ASSERT_EQ(::symlink(precious.c_str(), (data + "Temp/_20240101000000_zzzzzz").c_str()), 0);
    ASSERT_EQ(::symlink(precious.c_str(), (data + "Temp/other").c_str()), 0);
    EmptyTempFolder(data + kTempFolderName);
    EXPECT_TRUE(fs::is_empty(data + kTempFolderName));
    EXPECT_TRUE(fs::exists(precious + "keep.txt"));
    EXPECT_TRUE(fs::exists(unpack + "keep.sql"));
}

// ---- Data files others may read

// Older builds wrote data files under the umask (0644, 0640): one of the user's own that others
// may read is made its owner's alone when the check meets it, and noted once; the work-for
// file, read by every user, stays as it is.
TEST(DataFolderCheck, ADataFileOthersMayReadIsMadeItsOwnersAlone) {
    TempFolder temp;
    const std::string data = temp / "data/";
    MakeDataFolder(data, {"", "", true, 0700, ::geteuid(), ""});
    WriteBytes(data + "WorkFor.dat", "1");
    for (const char* file : {"tasks.tsk", "options.dat", "Logs/errors.rpt", "Runs/4.run"})
        ASSERT_EQ(::chmod((data + file).c_str(), 0600), 0);
    ASSERT_EQ(::chmod((data + "tasks.tsk").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((data + "Logs/errors.rpt").c_str(), 0640), 0);
    // Read by a group others share: a group of its owner alone counts as its owner.
    ASSERT_EQ(
        ::chown((data + "Logs/errors.rpt").c_str(), ::geteuid(), testsupport::SharedGroupOfTest()),
        0);
    ASSERT_EQ(::chmod((data + "WorkFor.dat").c_str(), 0644), 0);
    g_DataFolder.TakeMendedFiles();
    std::string problem;
    ASSERT_EQ(CheckDataFolder(data, "", problem), 0) << problem;
    EXPECT_EQ(StatOf(data + "tasks.tsk").st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(data + "Logs/errors.rpt").st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(data + "WorkFor.dat").st_mode & 07777, 0644u);
    std::vector<std::string> said = g_DataFolder.TakeMendedFiles();
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{
                        "The data file " + data +
                            "Logs/errors.rpt could be read by other users; it is now readable by "
                            "its owner alone.",
                        "The data file " + data +
                            "tasks.tsk could be read by other users; it is now readable by its "
                            "owner alone."}));
    ASSERT_EQ(CheckDataFolder(data, "", problem), 0) << problem;
    EXPECT_TRUE(g_DataFolder.TakeMendedFiles().empty());
}

// ---- The shared folder

// Two local users of one group share the shared folder that root made for the group (owned by
// root, setgid, group-writable): what one makes there the other reads, rewrites and locks, and
// everything made keeps the group and the group's rights whatever the umask; what users outside
// the group could change is refused. As a plain user, the same with the user's own group.
TEST(SharedDataFolder, ItsGroupsMembersShareItAndNobodyElse) {
    TempFolder temp;
    const bool root = ::geteuid() == 0;
    const gid_t group = root ? testsupport::kMembersGroup : ::getegid();
    const std::string shared = temp / "shared/";
    const std::string data = shared + "Quennex/MySQL/Pellarim/";
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), root ? 0 : ::geteuid(), group), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    // A member makes the data folder, a data file and its lock (as a new member's first start).
    const auto first = [&] {
        const Umask mask(077);
        std::string problem;
        CRoleLock lock;
        if (CheckDataFolder(data, data, problem) != 0 || CreateDataFolder(data + "Logs/") != 0 ||
            WriteFileAtomically(data + "tasks.tsk", "first") != 0 ||
            lock.TryTake(data + "tasks.tsk.lock") != kRoleTaken ||
            CheckDataFolder(data, data, problem) != 0)
            return 1;
        return 0;
    };
    // The other member takes it all, and rewrites what the first made.
    const auto second = [&] {
        std::string problem;
        std::string bytes;
        CRoleLock lock;
        if (CheckDataFolder(data, data, problem) != 0 ||
            ReadWholeFile(data + "tasks.tsk", bytes) != 0 || bytes != "first" ||
            lock.TryTake(data + "tasks.tsk.lock") != kRoleTaken ||
            WriteFileAtomically(data + "tasks.tsk", "second") != 0)
            return 1;
        return 0;
    };
    if (root) {
        using testsupport::ForkAsUser;
        using testsupport::WaitChild;
        ASSERT_EQ(WaitChild(ForkAsUser(kNobody, group, first)), 0);
        ASSERT_EQ(WaitChild(ForkAsUser(kSomeoneElse, group, second)), 0);
        // A user outside the group cannot enter it, and is refused.
        ASSERT_EQ(WaitChild(ForkAsUser(kSomeoneElse, testsupport::kNoOtherGroup,
                                       [&] {
                                           std::string problem;
                                           return CheckDataFolder(data, data, problem) == -1 ? 0
                                                                                             : 1;
                                       })),
                  0);
    } else {
        ASSERT_EQ(first(), 0);
        ASSERT_EQ(second(), 0);
    }
    for (const char* folder : {"Quennex/", "Quennex/MySQL/", "Quennex/MySQL/Pellarim/",
                               "Quennex/MySQL/Pellarim/Logs/"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(StatOf(shared + folder).st_mode & 07777, 02770u);
        EXPECT_EQ(StatOf(shared + folder).st_gid, group);
    }
    for (const char* file : {"tasks.tsk", "tasks.tsk.lock"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(StatOf(data + file).st_mode & 07777, 0660u);
        EXPECT_EQ(StatOf(data + file).st_gid, group);
    }
    EXPECT_EQ(testsupport::ReadBytes(data + "tasks.tsk"), "second");
    if (!root)
        return;

    // What users outside the group could change is refused by a member.
    const std::string tasks = data + "tasks.tsk";
    const struct {
        const char* what;
        std::string path;
        mode_t mode;
        uid_t owner;
        gid_t group;
        std::string problem;
    } cases[] = {
        {"a member's file", tasks, 0660, kNobody, group, ""},
        {"open to all", tasks, 0662, kNobody, group,
         "the data file " + tasks +
             " may be written by users outside the shared folder's group (every user); only that "
             "group may write in it (chmod 660)"},
        {"written by another group", tasks, 0620, kNobody, kNobody,
         "the data file " + tasks + " belongs to another user"},
        {"read by all, another member's", tasks, 0664, kNobody, group,
         "the data file " + tasks +
             " may be read by users outside the shared folder's group; only that group may read "
             "it (chmod 660)"},
        {"the shared folder without its setgid bit", shared, 0770, 0, group,
         "the folder " + temp / "shared" + " above the data folder " + data +
             " may be written by other users"},
        {"the shared folder of another user", shared, 02770, kNobody, group,
         "the folder " + temp / "shared" + " above the data folder " + data +
             " belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = testsupport::ForkAsUser(kSomeoneElse, group, [&] {
            std::string problem;
            CheckDataFolder(data, data, problem);
            return ::write(pipe[1], problem.data(), problem.size()) < 0 ? 1 : 0;
        });
        ::close(pipe[1]);
        std::string problem;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            problem.append(buffer, static_cast<size_t>(n));
        ::close(pipe[0]);
        EXPECT_EQ(testsupport::WaitChild(child), 0);
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
        EXPECT_EQ(c.problem.empty(), problem.empty()) << problem;
        ASSERT_EQ(::chown(shared.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
        ASSERT_EQ(::chown(tasks.c_str(), kSomeoneElse, group), 0);
        ASSERT_EQ(::chmod(tasks.c_str(), 0660), 0);
    }
}

}  // namespace
