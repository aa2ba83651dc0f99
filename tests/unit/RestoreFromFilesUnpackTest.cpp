// The unpack folders of a restore: each its own, whatever the clock says, gone with its owner;
// and which of the unpacked files are restored, in which order.
#include "tasks/drivers/RestoreFromFilesUnpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/BackupFileSet.h"
#include "model/TaskCodes.h"
#include "model/TimeHelpers.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ListTree;
using testsupport::TempFolder;
using testsupport::WriteBytes;

constexpr int64_t kSameSecond = 1700000000;

CSourceFileItem ArchiveAt(const std::string& path, int32_t type) {
    CSourceFileItem item;
    item.FullPath = path;
    item.Type = type;
    return item;
}

TEST(RestoreUnpackFolder, UnpackingsInTheSameSecondNeverShareOrRemoveEachOthersFolder) {
    TempFolder root;
    const std::string temp = root / "data/Temp/";  // created on demand
    std::optional<CUnpackFolder> first(std::in_place);
    CUnpackFolder second;
    ASSERT_EQ(first->Create(temp, kSameSecond), kUnpackDone);
    ASSERT_EQ(second.Create(temp, kSameSecond), kUnpackDone);
    EXPECT_NE(first->Path(), second.Path());
    EXPECT_EQ(fs::path(first->Path()).parent_path().filename().string().substr(0, 16),
              "_" + FormatTime("%Y%m%d%H%M%S", kSameSecond) + "_");
    EXPECT_EQ(fs::status(first->Path()).permissions() & fs::perms::all, fs::perms::owner_all);
    WriteBytes(first->Path() + "a.sql", "SELECT 1;\n");
    WriteBytes(second.Path() + "a.sql", "SELECT 2;\n");

    first.reset();
    EXPECT_EQ(ListTree(temp),
              (std::vector<std::string>{
                  fs::path(second.Path()).parent_path().filename().string(),
                  fs::path(second.Path()).parent_path().filename().string() + "/a.sql"}));
    // Made again, the object lets go of its old folder first.
    const std::string old = second.Path();
    ASSERT_EQ(second.Create(temp, kSameSecond), kUnpackDone);
    EXPECT_FALSE(fs::exists(old));
    second.Remove();
    EXPECT_TRUE(second.Path().empty());
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{});

    CUnpackFolder none;
    EXPECT_EQ(none.Create("", kSameSecond), kUnpackFailed);  // no data folder yet
    EXPECT_TRUE(none.Path().empty());
    WriteBytes(root / "plainfile", "x");
    EXPECT_EQ(none.Create(root / "plainfile/Temp/", kSameSecond), kUnpackFailed);
    EXPECT_TRUE(none.Path().empty());
}

TEST(RestoreUnpackFolder, SqlFilesAreTheTopLevelSqlFilesInNameOrder) {
    TempFolder root;
    CUnpackFolder folder;
    ASSERT_EQ(folder.Create(root / "Temp/", kSameSecond), kUnpackDone);
    const std::string& p = folder.Path();
    for (const char* name : {"c.sql", "A.SQL", "b.Sql", "notes.txt", "d.sql.bak", "e.sqlx", ".sql"})
        WriteBytes(p + name, "SELECT 1;\n");
    fs::create_directories(p + "sub");
    WriteBytes(p + "sub/inner.sql", "SELECT 1;\n");
    fs::create_directories(p + "folder.sql");
    ASSERT_EQ(::symlink("c.sql", (p + "link.sql").c_str()), 0);

    EXPECT_EQ(folder.SqlFiles(),
              (std::vector<std::string>{p + ".sql", p + "A.SQL", p + "b.Sql", p + "c.sql"}));

    EXPECT_TRUE(IsSqlFileName("x.SqL"));
    EXPECT_FALSE(IsSqlFileName("sql"));
    EXPECT_FALSE(IsSqlFileName("x.sq"));
}

TEST(RestoreUnpackFolder, UnpackTakesTheArchiveKindFromTheItem) {
    TempFolder root;
    const std::string temp = root / "Temp/";
    const std::string zip = root / "b.zip";
    const std::string gz = root / "db.sql.gz";
    ASSERT_TRUE(testsupport::WriteZip(zip, {testsupport::FileItem("x.sql", "SELECT 1;\n")},
                                      testsupport::ZipLock::kAes256, "pw"));
    WriteBytes(gz, testsupport::GzipBytes("SELECT 2;\n"));

    struct Case {
        const char* what;
        std::string path;
        int32_t type;
        std::string password;
        int result;
        std::vector<std::string> files;
    } cases[] = {
        {"zip with its password", zip, kSourceZipLocked, "pw", kUnpackDone, {"x.sql"}},
        {"zip, wrong password", zip, kSourceZipOpens, "nope", kUnpackFailed, {}},
        {"single gzip", gz, kSourceGzFile, "", kUnpackDone, {"db.sql"}},
        {"zip read as gzip", zip, kSourceGzFile, "", kUnpackFailed, {}},
        {"plain SQL is no archive", gz, kSourceSqlFile, "", kUnpackFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUnpackFolder folder;
        ASSERT_EQ(folder.Create(temp, kSameSecond), kUnpackDone);
        CSourceFileItem item;
        item.FullPath = c.path;
        item.Type = c.type;
        item.Password = c.password;
        EXPECT_EQ(folder.Unpack(item), c.result);
        EXPECT_EQ(ListTree(folder.Path()), c.files);
        folder.Remove();
        EXPECT_EQ(ListTree(temp), std::vector<std::string>{});  // the archiver's folder too
    }
}

// A FIFO in place of an archive (whose writer may never come) is refused at once by whatever
// opens it: the probe of the file's kind and the unpacking as either kind. A child process does
// the opening, so that an open or read that waits for good ends the child (SIGALRM) instead of
// holding the test.
TEST(RestoreUnpackFolder, AFifoInPlaceOfAnArchiveIsRefusedAtOnce) {
    TempFolder root;
    const std::string temp = root / "Temp/";
    for (const char* name : {"db.sql.gz", "b.zip", "db.tar.gz"}) {
        SCOPED_TRACE(name);
        const std::string fifo = root / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60);
            CSourceFileItem kind;
            DetectBackupFileKind(fifo, kind);
            int refused = kind.Type == kSourceZipOpens ? 1 : 0;
            for (const int32_t type : {kSourceGzFile, kSourceZipOpens}) {
                CUnpackFolder folder;
                if (folder.Create(temp, kSameSecond) != kUnpackDone ||
                    folder.Unpack(ArchiveAt(fifo, type)) != kUnpackFailed)
                    refused = 1;
            }
            ::_exit(refused);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{});
}

TEST(RestoreUnpackFolder, AStopEndsTheUnpackingAsAFailureThatLeavesNothing) {
    TempFolder root;
    const std::string temp = root / "Temp/";
    std::vector<testsupport::ArchiveItem> entries;
    for (const char* name : {"a.sql", "b.sql", "c.sql"})
        entries.push_back(testsupport::FileItem(name, std::string(300000, 'x')));
    ASSERT_TRUE(testsupport::WriteZip(root / "b.zip", entries));
    ASSERT_TRUE(testsupport::WriteTarGz(root / "b.tar.gz", entries));
    WriteBytes(root / "db.sql.gz", testsupport::GzipBytes(std::string(300000, 'x')));

    std::stop_source stop;
    stop.request_stop();
    for (const auto& [name, type] :
         {std::pair{"b.zip", kSourceZipOpens}, std::pair{"b.tar.gz", kSourceGzFile},
          std::pair{"db.sql.gz", kSourceGzFile}}) {
        SCOPED_TRACE(name);
        const CSourceFileItem item = ArchiveAt(root / name, type);
        CUnpackFolder folder;
        ASSERT_EQ(folder.Create(temp, kSameSecond), kUnpackDone);
        ASSERT_EQ(folder.Unpack(item), kUnpackDone);  // unpacks whole without a stop
        ASSERT_EQ(folder.Create(temp, kSameSecond), kUnpackDone);
        EXPECT_EQ(folder.Unpack(item, stop.get_token()), kUnpackFailed);
        EXPECT_EQ(ListTree(folder.Path()), std::vector<std::string>{});
        folder.Remove();
        EXPECT_EQ(ListTree(temp), std::vector<std::string>{});
    }
}

// A small archive may unpack into any amount: the unpacking stops before its content outgrows
// the room it has (the free space of the folder's file system, here a lower limit), and
// leaves nothing of it. An entry that says its size is refused before anything of it is
// written; a single gzip file, which says none, when its output reaches the limit.
TEST(RestoreUnpackFolder, AnArchiveLargerThanItsRoomIsStoppedAndLeavesNothing) {
    TempFolder root;
    const std::string temp = root / "Temp/";
    constexpr uint64_t kRoom = 1 << 20;
    const std::string block(700 * 1024, 'x');  // two of them outgrow the room
    const std::vector<testsupport::ArchiveItem> entries = {testsupport::FileItem("a.sql", block),
                                                           testsupport::FileItem("b.sql", block)};
    ASSERT_TRUE(testsupport::WriteZip(root / "bomb.zip", entries));
    ASSERT_TRUE(testsupport::WriteTarGz(root / "bomb.tar.gz", entries));
    WriteBytes(root / "bomb.sql.gz", testsupport::GzipBytes(block + block));
    ASSERT_LT(fs::file_size(root / "bomb.zip"), 64u * 1024);

    for (const auto& [name, type] :
         {std::pair{"bomb.zip", kSourceZipOpens}, std::pair{"bomb.tar.gz", kSourceGzFile},
          std::pair{"bomb.sql.gz", kSourceGzFile}}) {
        SCOPED_TRACE(name);
        const CSourceFileItem item = ArchiveAt(root / name, type);
        CUnpackFolder folder;
        ASSERT_EQ(folder.Create(temp, kSameSecond), kUnpackDone);
        EXPECT_EQ(folder.Unpack(item, {}, kRoom), kUnpackTooLarge);
        EXPECT_EQ(ListTree(folder.Path()), std::vector<std::string>{});
        EXPECT_EQ(folder.Unpack(item, {}, 2 * kRoom), kUnpackDone);  // what fits unpacks
        EXPECT_FALSE(ListTree(folder.Path()).empty());
        folder.Remove();
        EXPECT_EQ(ListTree(temp), std::vector<std::string>{});
    }
}

// The unpack folders of runs that were killed (no process holds them) go when a task host
// starts on the data folder; those of runs going on stay, whatever process runs them. The
// desktop program empties the rest of Temp/ as well.
TEST(RestoreUnpackFolder, FoldersOfCutOffRunsGoThoseOfRunsGoingOnStay) {
    TempFolder root;
    const std::string temp = root / "Temp/";
    CUnpackFolder running;
    ASSERT_EQ(running.Create(temp, kSameSecond), kUnpackDone);
    WriteBytes(running.Path() + "a.sql", "SELECT 1;\n");
    // A run killed while it unpacked: its process ends without letting go of its folder.
    const pid_t child = ::fork();
    if (child == 0) {
        auto* killed = new CUnpackFolder;  // never destroyed
        const bool made = killed->Create(temp, kSameSecond) == kUnpackDone;
        if (made)
            WriteBytes(killed->Path() + "b.sql", "SELECT 2;\n");
        ::_exit(made ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    WriteBytes(temp + "Notify.html", "<p>");
    fs::create_directories(temp + "_not_an_unpack_folder");
    ASSERT_EQ(ListTree(temp).size(), 6u);

    EXPECT_EQ(RemoveCutOffUnpackFolders(temp), 1);
    const std::string own = fs::path(running.Path()).parent_path().filename().string();
    EXPECT_EQ(ListTree(temp), (std::vector<std::string>{"Notify.html", own, own + "/a.sql",
                                                        "_not_an_unpack_folder"}));
    EmptyTempFolder(temp);
    EXPECT_EQ(ListTree(temp), (std::vector<std::string>{own, own + "/a.sql"}));
    running.Remove();
    EXPECT_EQ(RemoveCutOffUnpackFolders(temp), 0);
    EXPECT_EQ(ListTree(temp), std::vector<std::string>{});
}

}  // namespace
