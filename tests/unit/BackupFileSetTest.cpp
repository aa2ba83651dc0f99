#include "engine/sql/BackupFileSet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/dump/BackupFileHeader.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"

namespace {

const std::string kChains = std::string(BRISKLYN_FIXTURES) + "/backupset/chains/";

// The entries' file names in order, for compact expectations.
std::vector<std::string> Names(const CBackupFileSet& set) {
    std::vector<std::string> names;
    for (const CBackupFileEntry& e : set.Entries)
        names.push_back(e.FileName);
    return names;
}

using Names_t = std::vector<std::string>;

std::string Header(const std::string& kindLine, const std::string& timeCode,
                   const std::string& behindTimeCode, const std::string& behindFile) {
    const std::vector<std::string> lines = {
        std::string(kHeaderTitleLine),
        "--",
        "-- Host: 127.0.0.1:3306",
        "--",
        "-- MySQL Server Version: 10.11.6-MariaDB",
        "--",
        "-- 2024-05-01 10:00:00",
        "--",
        kindLine,
        "--",
        std::string(kHeaderTimeCodePrefix) + timeCode,
        "--",
        std::string(kHeaderBehindTimeCodePrefix) + behindTimeCode,
        "--",
        std::string(kHeaderBehindFilePrefix) + behindFile,
        "--",
        std::string(kHeaderRuleLine)};
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

}  // namespace

// The chain shapes: each backup's files in written order, fragments after what they follow,
// predecessors loaded from the fragment's folder, only the newest differential of a base.
TEST(BackupFileSet, BuildsRestoreOrderFromHeaders) {
    struct Case {
        const char* title;
        std::vector<std::string> adds;
        std::vector<int> results;
        Names_t order;
    };
    const std::vector<Case> cases = {
        {"last incremental alone loads its chain (CR LF and LF files mixed), the full backup "
         "added afterwards adds nothing",
         {"shop_inc002.sql", "shop_full.sql", "shop_inc001.sql"},
         {2, 0, 1},
         {"shop_full.sql", "shop_inc001.sql", "shop_inc002.sql"}},
        {"differentials, older first: the newer replaces it",
         {"base_diff001.sql", "base_diff002.sql"},
         {1, 1},
         {"base_full.sql", "base_diff002.sql"}},
        {"differentials, newer first: the older is not added, result 0",
         {"base_diff002.sql", "base_diff001.sql"},
         {1, 0},
         {"base_full.sql", "base_diff002.sql"}},
        {"fragment after the third file of a split full backup",
         {"split_inc001.sql"},
         {3},
         {"split_part1.sql", "split_part2.sql", "split_part3.sql", "split_inc001.sql"}},
        {"third file alone: a full backup's behind file is read only when a time code is "
         "expected",
         {"split_part3.sql"},
         {0},
         {"split_part3.sql"}},
        {"third file held alone, then its fragment: the held file learns its predecessors",
         {"split_part3.sql", "split_inc001.sql"},
         {0, 3},
         {"split_part1.sql", "split_part2.sql", "split_part3.sql", "split_inc001.sql"}},
        {"plain script without header: appended as a full backup",
         {"shop_full.sql", "plain_script.sql"},
         {0, 1},
         {"shop_full.sql", "plain_script.sql"}},
        {"two chains side by side",
         {"shop_inc001.sql", "base_diff001.sql"},
         {1, 3},
         {"shop_full.sql", "shop_inc001.sql", "base_full.sql", "base_diff001.sql"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CBackupFileSet set;
        std::vector<int> results;
        for (const std::string& name : c.adds)
            results.push_back(set.AddFile(kChains + name, 0, nullptr, ""));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(Names(set), c.order);
    }
}

// Broken chains, circles and names that leave the folder: the chain is refused and the set
// stays as it was.
TEST(BackupFileSet, RefusesBrokenCircularAndEscapingChains) {
    struct Case {
        const char* title;
        const char* name;
        int result;
    };
    const std::vector<Case> cases = {
        {"behind file missing", "lost_inc001.sql", kAddFileChainBroken},
        {"behind file carries another time code", "wrongtc_inc001.sql", kAddFileNotContinued},
        {"a fragment naming itself", "self_inc001.sql", kAddFileNotContinued},
        {"a full backup naming itself, reached from its fragment", "selffull_inc001.sql",
         kAddFileNotContinued},
        {"two fragments naming each other", "ping_inc.sql", kAddFileNotContinued},
        // The file named exists one folder up and has the expected time code.
        {"behind file outside the folder", "trav_inc001.sql", kAddFileChainBroken},
        {"kind line with a trailing blank", "trailing_blank.sql", kAddFileFailed},
        {"missing file", "no_such_file.sql", kAddFileFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CBackupFileSet set;
        ASSERT_EQ(set.AddFile(kChains + "base_full.sql", 0, nullptr, ""), 0);
        const std::vector<CBackupFileEntry> before = set.Entries;
        EXPECT_EQ(set.AddFile(kChains + c.name, 0, nullptr, ""), c.result);
        EXPECT_EQ(Names(set), (Names_t{"base_full.sql"}));
        EXPECT_TRUE(set.Entries == before);
    }

    // A held file that would learn its predecessors stays as it was when they fail to load.
    testsupport::TempFolder dir;
    testsupport::WriteBytes(
        dir / "b_part2.sql",
        Header(std::string(kHeaderFullBackup), "20240601100000", "", "b_part1_missing.sql"));
    testsupport::WriteBytes(dir / "b_inc001.sql",
                            Header(std::string(kHeaderIncrementalFragment), "20240601110000",
                                   "20240601100000", "b_part2.sql"));
    CBackupFileSet set;
    ASSERT_EQ(set.AddFile(dir / "b_part2.sql", 0, nullptr, ""), 0);
    const std::vector<CBackupFileEntry> before = set.Entries;
    EXPECT_EQ(set.AddFile(dir / "b_inc001.sql", 0, nullptr, ""), kAddFileChainBroken);
    EXPECT_TRUE(set.Entries == before);
}

// Header values, the expected time code, the same path twice, and what the set hands back.
TEST(BackupFileSet, EntriesPathsAndSourceItems) {
    CBackupFileSet set;
    CSourceFileItem source;
    source.FileName = "shop_inc001.sql";
    source.FullPath = "/elsewhere/shop_inc001.sql";
    source.Password = "secret";
    source.Type = kSourceSqlFile;
    ASSERT_EQ(set.AddFile(kChains + "shop_inc001.sql", 0, &source, ""), 1);
    EXPECT_EQ(set.HeaderBytes, 0);
    ASSERT_EQ(set.Entries.size(), 2u);

    const CBackupFileEntry& full = set.Entries[0];
    EXPECT_EQ(full.Path, kChains + "shop_full.sql");
    EXPECT_EQ(full.Folder, kChains);
    EXPECT_EQ(full.Kind, kBackupFileFull);
    EXPECT_EQ(full.TimeCode, "20240301100000");
    EXPECT_EQ(full.BehindTimeCode, "");
    EXPECT_EQ(full.BehindFile, "");
    EXPECT_EQ(full.SourceItem, CSourceFileItem{});
    const CBackupFileEntry& inc = set.Entries[1];
    EXPECT_EQ(inc.Kind, kBackupFileIncremental);
    EXPECT_EQ(inc.TimeCode, "20240301110000");
    EXPECT_EQ(inc.BehindTimeCode, "20240301100000");
    EXPECT_EQ(inc.BehindFile, "shop_full.sql");  // LF file: no CR left in the value
    EXPECT_EQ(inc.SourceItem, source);

    std::vector<std::string> paths = {"stale"};
    EXPECT_EQ(set.GetFilePaths(paths), 0);
    EXPECT_EQ(paths,
              (std::vector<std::string>{kChains + "shop_full.sql", kChains + "shop_inc001.sql"}));
    std::vector<CSourceFileItem> items(3);
    EXPECT_EQ(set.GetSourceFileItems(items), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].FullPath, kChains + "shop_full.sql");
    EXPECT_EQ(items[0].FileName, "shop_full.sql");
    EXPECT_EQ(items[0].Type, kSourceNotBackup);
    EXPECT_EQ(items[1], source);  // the caller's record as given

    // Expected time codes: met, not met, and a file without header when one is expected.
    CBackupFileSet expect;
    EXPECT_EQ(expect.AddFile(kChains + "base_full.sql", 70000, nullptr, "20240302100000"), 0);
    EXPECT_EQ(expect.HeaderBytes, 70000);
    EXPECT_EQ(expect.AddFile(kChains + "shop_full.sql", 0, nullptr, "20240302100000"),
              kAddFileFailed);
    EXPECT_EQ(expect.AddFile(kChains + "plain_script.sql", 0, nullptr, "20240302100000"),
              kAddFileFailed);
    EXPECT_EQ(Names(expect), (Names_t{"base_full.sql"}));

    // The same path again gives its index; changed meanwhile to another time code, a clash.
    testsupport::TempFolder dir;
    const std::string path = dir / "moving.sql";
    testsupport::WriteBytes(path, Header(std::string(kHeaderFullBackup), "20240501100000", "", ""));
    CBackupFileSet same;
    ASSERT_EQ(same.AddFile(kChains + "shop_full.sql", 0, nullptr, ""), 0);
    ASSERT_EQ(same.AddFile(path, 0, nullptr, ""), 1);
    EXPECT_EQ(same.AddFile(path, 0, nullptr, ""), 1);
    testsupport::WriteBytes(path, Header(std::string(kHeaderFullBackup), "20240502100000", "", ""));
    EXPECT_EQ(same.AddFile(path, 0, nullptr, ""), kAddFilePathClash);
    EXPECT_EQ(same.Entries.size(), 2u);
    // Paths are file names of a case-sensitive file system: another case is another file.
    std::string upper = path;
    upper.replace(upper.size() - 10, 10, "MOVING.sql");
    EXPECT_EQ(same.AddFile(upper, 0, nullptr, ""), kAddFileFailed);
}

// Files of a full backup split per database, written before each file named the one before
// it: every later file names the first. A chain reached from a fragment takes in the backup's
// other files from the folder (same time code, naming the first file), in the order they were
// written (their times); files of another backup of the same second, and fragments, stay out.
// Picked by hand in any order, the files come out in the same order.
TEST(BackupFileSet, EarlierSplitBackupsNamingTheirFirstFileRestoreWhole) {
    testsupport::TempFolder dir;
    const std::string full = "20240601100000";
    const std::string fullKind(kHeaderFullBackup);
    const std::string incKind(kHeaderIncrementalFragment);
    // Written in this order; the names do not sort that way.
    const std::vector<std::pair<std::string, std::string>> written = {
        {"first.sql", Header(fullKind, full, "", "")},
        {"zeta.sql", Header(fullKind, full, "", "first.sql")},
        {"alpha.sql", Header(fullKind, full, "", "first.sql")},
        {"last.sql", Header(fullKind, full, "", "first.sql")},
        {"inc001.sql", Header(incKind, "20240601110000", full, "last.sql")},
        {"inc002.sql", Header(incKind, "20240601120000", "20240601110000", "inc001.sql")},
        // Another task's backup started in the same second, into the same folder.
        {"other_first.sql", Header(fullKind, full, "", "")},
        {"other_second.sql", Header(fullKind, full, "", "other_first.sql")},
        // A fragment that names the first file is no file of the full backup.
        {"stray_inc.sql", Header(incKind, "20240601113000", full, "first.sql")},
    };
    const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (size_t i = 0; i < written.size(); ++i) {
        testsupport::WriteBytes(dir / written[i].first, written[i].second);
        std::filesystem::last_write_time(dir / written[i].first, start + std::chrono::seconds(i));
    }
    const Names_t whole = {"first.sql", "zeta.sql",   "alpha.sql",
                           "last.sql",  "inc001.sql", "inc002.sql"};
    struct Case {
        const char* title;
        std::vector<std::string> adds;
        Names_t order;
    };
    const std::vector<Case> cases = {
        {"the newest fragment alone", {"inc002.sql"}, whole},
        {"the first fragment alone", {"inc001.sql"}, Names_t(whole.begin(), whole.end() - 1)},
        {"every file by hand, shuffled",
         {"zeta.sql", "last.sql", "inc002.sql", "first.sql", "alpha.sql", "inc001.sql"},
         whole},
        {"the full backup's files by hand, then the fragment",
         {"alpha.sql", "last.sql", "zeta.sql", "first.sql", "inc002.sql"},
         whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CBackupFileSet set;
        for (const std::string& name : c.adds)
            EXPECT_GE(set.AddFile(dir / name, 0, nullptr, ""), 0) << name;
        EXPECT_EQ(Names(set), c.order);
    }
}

// A chain that cannot be completed names the file it lacks only when that file is not there;
// a file that is there but is not the one named (of another backup, or where the chain runs in
// a circle) is named with what is wrong with it.
TEST(BackupFileSet, ABrokenChainNamesTheFileItLacks) {
    testsupport::TempFolder dir;
    const std::string full = "20240602100000";
    const std::string fullKind(kHeaderFullBackup);
    testsupport::WriteBytes(dir / "a.sql", Header(fullKind, full, "", ""));
    // b.sql, which c.sql follows, is gone.
    testsupport::WriteBytes(dir / "c.sql", Header(fullKind, full, "", "b.sql"));
    testsupport::WriteBytes(dir / "c_inc001.sql", Header(std::string(kHeaderIncrementalFragment),
                                                         "20240602110000", full, "c.sql"));
    CBackupFileSet set;
    EXPECT_EQ(set.AddFile(dir / "c_inc001.sql", 0, nullptr, ""), kAddFileChainBroken);
    EXPECT_EQ(set.MissingFile, dir / "b.sql");
    EXPECT_TRUE(set.Entries.empty());

    const std::vector<std::pair<std::string, std::string>> others = {
        {"lost_inc001.sql", "lost_full.sql"},
        {"trav_inc001.sql", "../outside_full.sql"},
    };
    for (const auto& [name, missing] : others) {
        SCOPED_TRACE(name);
        CBackupFileSet fixtures;
        EXPECT_EQ(fixtures.AddFile(kChains + name, 0, nullptr, ""), kAddFileChainBroken);
        EXPECT_EQ(fixtures.MissingFile, kChains + missing);
        // A later success leaves nothing of the earlier failure.
        EXPECT_GE(fixtures.AddFile(kChains + "shop_inc001.sql", 0, nullptr, ""), 0);
        EXPECT_EQ(fixtures.MissingFile, "");
    }

    struct Present {
        const char* name;
        const char* follower;
        const char* followed;
        const char* why;
    };
    const std::vector<Present> present = {
        {"wrongtc_inc001.sql", "wrongtc_inc001.sql", "shop_full.sql",
         "it follows the backup of 20240301090000, and that file is of the backup of "
         "20240301100000"},
        {"ping_inc.sql", "pong_inc.sql", "ping_inc.sql",
         "the chain runs in a circle back to that file"},
        {"self_inc001.sql", "self_inc001.sql", "self_inc001.sql",
         "the chain runs in a circle back to that file"},
    };
    for (const Present& c : present) {
        SCOPED_TRACE(c.name);
        CBackupFileSet fixtures;
        EXPECT_EQ(fixtures.AddFile(kChains + c.name, 0, nullptr, ""), kAddFileNotContinued);
        EXPECT_EQ(fixtures.MissingFile, "");
        EXPECT_EQ(fixtures.BrokenLink.File, kChains + c.follower);
        EXPECT_EQ(fixtures.BrokenLink.Followed, kChains + c.followed);
        EXPECT_EQ(fixtures.BrokenLink.Why, c.why);
    }
}

// Files of this version tie each file to the one it follows: the chain's mark, and a
// fragment's start in the binary log where the file before it ends. A file that does not
// continue the file it names is refused with both files named, and nothing is added; files
// written before files carried these lines are taken as before.
TEST(BackupFileSet, AFileThatDoesNotContinueTheOneItFollowsIsRefused) {
    const std::string fullKind(kHeaderFullBackup);
    const std::string incKind(kHeaderIncrementalFragment);
    const std::string diffKind(kHeaderDifferentialFragment);
    const std::string full = "20240603100000", inc1 = "20240603110000", inc2 = "20240603120000";
    const CBinlogPosition snapshot{"mysql-bin.000004", 1200, 1717400000, 1};
    const CBinlogPosition first{"mysql-bin.000004", 5400, 1717400000, 1};
    const CBinlogPosition second{"mysql-bin.000005", 256, 1717403000, 1};
    // A file: the header, the lines after it (chain mark, start), a statement, the end point.
    auto file = [](const std::string& header, const std::string& chain,
                   const CBinlogPosition* start, const CBinlogPosition* end) {
        std::string text = header;
        if (!chain.empty())
            text += std::string(kHeaderChainPrefix) + chain + "\r\n";
        if (start != nullptr)
            text += std::string(kHeaderLogStartPrefix) + LogPointText(*start) + "\r\n";
        text += "\r\n\r\nSELECT 1;\r\n";
        if (end != nullptr)
            text += std::string(kLogEndPrefix) + LogPointText(*end) + "\r\n";
        return text + std::string(kBackupFileEndLine) + "\r\n";
    };
    CBinlogPosition otherServer = first;
    otherServer.FileServerId = 2;
    CBinlogPosition elsewhere = first;
    elsewhere.Position = 5999;
    const std::string a(32, 'a'), b(32, 'b');
    struct Case {
        const char* title;
        std::string fullFile, inc1File, inc2File;  // inc2File may be empty
        std::string added;                         // the file given
        std::string refused;                       // "" accepted; else the file refused
        std::string followed;                      // and the file it names
        std::string why;                           // part of the reason
    };
    const std::string wholeFull = file(Header(fullKind, full, "", ""), a, nullptr, &snapshot);
    const std::string wholeInc1 =
        file(Header(incKind, inc1, full, "full.sql"), a, &snapshot, &first);
    const std::vector<Case> cases = {
        {"a chain whose files continue each other", wholeFull, wholeInc1,
         file(Header(incKind, inc2, inc1, "inc1.sql"), a, &first, &second), "inc2.sql", "", "", ""},
        {"a fragment of another chain with the same names and time codes", wholeFull,
         file(Header(incKind, inc1, full, "full.sql"), b, &snapshot, &first), "", "inc1.sql",
         "inc1.sql", "full.sql", "another backup chain"},
        {"a fragment that starts elsewhere than where the file before it ends", wholeFull,
         wholeInc1, file(Header(incKind, inc2, inc1, "inc1.sql"), a, &elsewhere, &second),
         "inc2.sql", "inc2.sql", "inc1.sql",
         "starts in the binary log at server 1, file created 1717400000, mysql-bin.000004:5999, "
         "where the file before it ends at server 1, file created 1717400000, "
         "mysql-bin.000004:5400"},
        {"a fragment of another server at the same place", wholeFull, wholeInc1,
         file(Header(incKind, inc2, inc1, "inc1.sql"), a, &otherServer, &second), "inc2.sql",
         "inc2.sql", "inc1.sql", "server 2"},
        {"a fragment without the chain's mark after a file that has it", wholeFull,
         file(Header(incKind, inc1, full, "full.sql"), "", nullptr, nullptr), "", "inc1.sql",
         "inc1.sql", "full.sql", "another backup chain"},
        {"a differential that starts where the full backup ends", wholeFull,
         file(Header(diffKind, inc1, full, "full.sql"), a, &snapshot, &first), "", "inc1.sql", "",
         "", ""},
        {"a differential that starts elsewhere", wholeFull,
         file(Header(diffKind, inc1, full, "full.sql"), a, &first, &second), "", "inc1.sql",
         "inc1.sql", "full.sql", "starts in the binary log"},
        {"a full backup written before files carried the lines, then fragments that do",
         file(Header(fullKind, full, "", ""), "", nullptr, nullptr), wholeInc1,
         file(Header(incKind, inc2, inc1, "inc1.sql"), a, &first, &second), "inc2.sql", "", "", ""},
        {"a fragment that does not know where it starts (its history kept no position)", wholeFull,
         file(Header(incKind, inc1, full, "full.sql"), a, nullptr, &first), "", "inc1.sql", "", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testsupport::TempFolder dir;
        testsupport::WriteBytes(dir / "full.sql", c.fullFile);
        testsupport::WriteBytes(dir / "inc1.sql", c.inc1File);
        if (!c.inc2File.empty())
            testsupport::WriteBytes(dir / "inc2.sql", c.inc2File);
        CBackupFileSet set;
        const int rc = set.AddFile(dir / c.added, 0, nullptr, "");
        if (c.refused.empty()) {
            EXPECT_GE(rc, 0);
            EXPECT_EQ(set.BrokenLink.File, "");
            EXPECT_EQ(set.Entries.size(), c.inc2File.empty() ? 2u : 3u);
            continue;
        }
        EXPECT_EQ(rc, kAddFileNotContinued);
        EXPECT_EQ(set.BrokenLink.File, dir / c.refused);
        EXPECT_EQ(set.BrokenLink.Followed, dir / c.followed);
        EXPECT_NE(set.BrokenLink.Why.find(c.why), std::string::npos) << set.BrokenLink.Why;
        EXPECT_TRUE(set.Entries.empty());
    }
}

// A long run of incremental fragments (a backup every few minutes for weeks) is loaded from
// its last file without running out of stack.
TEST(BackupFileSet, LoadsALongChainFromItsLastFile) {
    testsupport::TempFolder dir;
    constexpr int kFragments = 3000;
    auto code = [](int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "2024%010d", i);
        return std::string(buf);
    };
    auto name = [](int i) { return "f" + std::to_string(i) + ".sql"; };
    testsupport::WriteBytes(dir / name(0), Header(std::string(kHeaderFullBackup), code(0), "", ""));
    for (int i = 1; i <= kFragments; ++i) {
        testsupport::WriteBytes(dir / name(i), Header(std::string(kHeaderIncrementalFragment),
                                                      code(i), code(i - 1), name(i - 1)));
    }
    CBackupFileSet set;
    EXPECT_EQ(set.AddFile(dir / name(kFragments), 0, nullptr, ""), kFragments);
    ASSERT_EQ(set.Entries.size(), size_t(kFragments + 1));
    for (int i = 0; i <= kFragments; ++i)
        ASSERT_EQ(set.Entries[size_t(i)].FileName, name(i));
}

TEST(BackupFileSet, DetectBackupFileKindByExtensionAndArchive) {
    testsupport::TempFolder dir;
    const std::string open = dir / "open.ZIP";
    const std::string locked = dir / "locked.zip";
    ASSERT_TRUE(testsupport::WriteZip(open, {testsupport::FileItem("db.sql", "SELECT 1;\n")}));
    ASSERT_TRUE(testsupport::WriteZip(locked, {testsupport::FileItem("db.sql", "SELECT 1;\n")},
                                      testsupport::ZipLock::kTraditional, "pw"));
    testsupport::WriteBytes(dir / "fake.zip", "not a zip archive");
    testsupport::WriteBytes(dir / "Backup.SQL", "SELECT 1;\r\n");
    testsupport::WriteBytes(dir / "db.sql.gz", "x");
    testsupport::WriteBytes(dir / "notes.txt", "x");
    testsupport::WriteBytes(dir / "noextension", "x");

    struct Case {
        std::string path;
        std::string fileName;
        int32_t type;
    };
    const std::vector<Case> cases = {
        {dir / "Backup.SQL", "Backup.SQL", kSourceSqlFile},
        {open, "open.ZIP", kSourceZipOpens},
        {locked, "locked.zip", kSourceZipLocked},
        {dir / "fake.zip", "fake.zip", kSourceZipLocked},
        {dir / "db.sql.gz", "db.sql.gz", kSourceGzFile},
        {dir / "notes.txt", "notes.txt", kSourceNotBackup},
        {dir / "noextension", "noextension", kSourceNotBackup},
        {"relative.sql", "relative.sql", kSourceSqlFile},
    };
    const int64_t now = int64_t(std::time(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CSourceFileItem item;
        item.Password = "kept";
        DetectBackupFileKind(c.path, item);
        EXPECT_EQ(item.FileName, c.fileName);
        EXPECT_EQ(item.FullPath, c.path);
        EXPECT_EQ(item.Type, c.type);
        EXPECT_EQ(item.Password, "kept");
        struct stat st {};
        if (::stat(c.path.c_str(), &st) == 0) {
            EXPECT_EQ(item.Size, uint64_t(st.st_size));
            EXPECT_GT(item.CreateDate, now - 600);
            EXPECT_LE(item.CreateDate, now + 5);
        } else {
            EXPECT_EQ(item.Size, 0u);
            EXPECT_EQ(item.CreateDate, 0);
        }
    }
}

// A file of ours is complete only when its last line is the writer's closing line.
TEST(BackupFileSet, CheckBackupFileComplete) {
    testsupport::TempFolder dir;
    const std::string title = "-- Brisklyn 5.8";
    const std::string endLine = "-- End of the backup file";
    const struct {
        std::string bytes;
        int expected;
    } cases[] = {
        {title + "\r\n--\r\nSELECT 1;\r\n" + endLine + "\r\n", kBackupFileComplete},
        {title + "\n" + endLine + "\n \r\n\n", kBackupFileComplete},  // copied with blanks
        {title + "\r\n--\r\nSELECT 1;\r\n", kBackupFileIncomplete},   // cut at a statement
        {title + "\r\n--\r\nINSERT INTO t VALUES ('a", kBackupFileIncomplete},
        {title + "\r\nSELECT 1; " + endLine + "\r\n", kBackupFileIncomplete},  // not a line
        {title + "\r\n" + endLine.substr(0, 10), kBackupFileIncomplete},
        {"-- MariaDB dump 10.19\nSELECT 1;\n", kBackupFileNotOurs},
        {title + " and more\r\n" + endLine + "\r\n", kBackupFileNotOurs},
        {"", kBackupFileNotOurs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        testsupport::WriteBytes(dir / "f.sql", c.bytes);
        EXPECT_EQ(CheckBackupFileComplete(dir / "f.sql"), c.expected);
    }
    EXPECT_EQ(CheckBackupFileComplete(dir / "missing.sql"), kBackupFileUnreadable);
}
