// Files and folders that other users must not change or read: a data file rewritten keeps its
// owner, group and permissions; a data folder that others could have written in is refused;
// backup files and their folders are their owner's alone whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/FolderTree.h"
#include "platform/PartialFile.h"
#include "support/OtherUsers.h"
#include "support/TempFolder.h"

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
    uid_t owner;          // applied as root only
    std::string problem;  // "" when the data folder may be used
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
        ::chown(path.c_str(), c.owner, c.owner);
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
         "the data folder {} may be written by other users; only its owner may write in it "
         "(chmod 700)"},
        {"others may write the task list", "tasks.tsk", false, 0646, self,
         "the data file {}tasks.tsk may be written by other users; only its owner may write in "
         "it (chmod 600)"},
        {"a run log's folder open to all", "Logs/task/", true, 01777, self,
         "the data folder {}Logs/task/ may be written by other users"},
        {"a file of the run notes", "Runs/4.run", false, 0666, self,
         "the data file {}Runs/4.run may be written by other users"},
        {"a stray file", "notes.txt", false, 0620, self,
         "the data file {}notes.txt may be written by other users"},
        {"what Temp/ holds", "Temp/_20240101000000_abcdef/x.sql", false, 0666, self, ""},
        {"a lock file", "Runs/4.lock", false, 0666, self, ""},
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
         "the data folder {}Logs/ab/cd/ may be written by other users"},
    };
    std::vector<FolderCase> all = cases;
    if (root) {
        all.push_back({"another user's folder", "", true, 0700, kNobody,
                       "the data folder {} belongs to another user"});
        all.push_back({"another user's file", "options.dat", false, 0600, kNobody,
                       "the data file {}options.dat belongs to another user"});
        all.push_back({"another user's lock file", "Runs/4.lock", false, 0600, kNobody, ""});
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

// Root takes another user's data folder only where the options put the shared one: that user's
// files are trusted there, a third user's are not, and nothing others may write is.
TEST(DataFolderCheck, RootTakesAnotherUsersFolderOnlyWhenItIsTheSharedOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    TempFolder temp;
    const std::string shared = temp / "shared/Quennex/MySQL/Pellarim/";
    const std::string own = temp / "user/Quennex/MySQL/Pellarim/";
    for (const std::string& data : {shared, own}) {
        MakeDataFolder(data, {"", "", true, 0700, kNobody, ""});
        for (const char* path : {"tasks.tsk", "Logs/", "Logs/task/", "Logs/task/logs.index"})
            ASSERT_EQ(::chown((data + path).c_str(), kNobody, kNobody), 0);
    }
    std::string problem;
    EXPECT_EQ(CheckDataFolder(shared, shared, problem), 0) << problem;
    // The shared folder reached by another path is the same folder.
    ASSERT_EQ(::symlink((temp / "shared").c_str(), (temp / "link").c_str()), 0);
    EXPECT_EQ(CheckDataFolder(temp / "link/Quennex/MySQL/Pellarim/", shared, problem), 0)
        << problem;
    EXPECT_EQ(CheckDataFolder(own, shared, problem), -1);
    EXPECT_EQ(problem, "the data folder " + own + " belongs to another user");

    ASSERT_EQ(::chown((shared + "options.dat").c_str(), kSomeoneElse, kSomeoneElse), 0);
    EXPECT_EQ(CheckDataFolder(shared, shared, problem), -1);
    EXPECT_EQ(problem, "the data file " + shared + "options.dat belongs to another user");
    ASSERT_EQ(::chown((shared + "options.dat").c_str(), 0, 0), 0);  // root's own: trusted
    ASSERT_EQ(::chmod((shared + "tasks.tsk").c_str(), 0664), 0);
    EXPECT_EQ(CheckDataFolder(shared, shared, problem), -1);
    EXPECT_EQ(problem.rfind("the data file " + shared + "tasks.tsk may be written by other", 0), 0u)
        << problem;
}

}  // namespace
