/*
 * Runs CBackupArchiver::Extract with TAR.GZ settings on archives built in temporary folders, and
 * judges it by its return code, a listing of the output folder and the bytes in it. Sound input
 * must give 0 and exact contents, whether it holds a TAR or one gzipped file. Damaged or escaping
 * input must give -1 and leave the output folder empty, as a partly unpacked backup could pass for
 * a whole one. The last test covers the archiver's own working folder, which lasts until its
 * destructor runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "tasks/archive/BackupArchiver.h"

using testsupport::AllByteValues;
using testsupport::ArchiveItem;
using testsupport::EntryKind;
using testsupport::FileItem;
using testsupport::GzipBytes;
using testsupport::LinkItem;
using testsupport::ListTree;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using testsupport::WriteTarGz;

namespace {

// Sets the format and leaves the other settings at their defaults. The format matters even before
// Extract: a default block gets no working folder.
CCompressBlock TarSettings() {
    CCompressBlock settings;
    settings.CompressFormat = kCompressTarGz;
    return settings;
}

using Names = std::vector<std::string>;

// Builds roughly 600 KB of SQL. The multiplier scatters the numbers (0, 7919, 15838, ...), so the
// text compresses less well than a plain count and the archives stay big enough to be cut in half.
std::string LargeText() {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "INSERT INTO t VALUES (" + std::to_string(i * 7919 % 100003) + ");\n";
    return text;
}

TEST(BackupArchiverTar, TarGzUnpacksWithItsFolderStructure) {
    TempFolder temp;
    const std::string archive = temp / "backup.tar.gz";
    // The two link kinds name their targets differently: the symbolic link db/same.sql gives
    // full.sql relative to its own folder, while the hard link copy.sql gives db/full.sql from the
    // archive's root. The hard link also has to follow its target, which must exist by then.
    ASSERT_TRUE(WriteTarGz(archive, {{"./", {}, EntryKind::kFolder, {}},
                                     {"./db/", {}, EntryKind::kFolder, {}},
                                     FileItem("./db/full.sql", AllByteValues()),
                                     FileItem("./db/deeper/frag.sql", "-- fragment\n"),
                                     FileItem("top.sql", LargeText()),
                                     LinkItem("latest.sql", "db/full.sql"),
                                     LinkItem("db/same.sql", "full.sql"),
                                     LinkItem("copy.sql", "db/full.sql", /*hard=*/true),
                                     {"pipe.sql", {}, EntryKind::kFifo, {}}}));
    CBackupArchiver archiver(TarSettings(), temp.Path(), "");
    // Not created beforehand: Extract makes the output folder itself.
    const std::string out = temp / "out/";
    EXPECT_EQ(archiver.Extract(archive, out), 0);
    // Links that stay inside are kept; the pipe is skipped (reading it would block).
    EXPECT_EQ(ListTree(out), (Names{"copy.sql", "db", "db/deeper", "db/deeper/frag.sql",
                                    "db/full.sql", "db/same.sql", "latest.sql", "top.sql"}));
    EXPECT_EQ(ReadBytes(out + "db/full.sql"), AllByteValues());
    EXPECT_EQ(ReadBytes(out + "db/deeper/frag.sql"), "-- fragment\n");
    EXPECT_EQ(ReadBytes(out + "top.sql"), LargeText());
    EXPECT_EQ(ReadBytes(out + "latest.sql"), AllByteValues());
    EXPECT_EQ(ReadBytes(out + "db/same.sql"), AllByteValues());
    EXPECT_EQ(ReadBytes(out + "copy.sql"), AllByteValues());
}

TEST(BackupArchiverTar, SingleGzipFileBecomesTheNameWithoutItsSuffixes) {
    struct Case {
        const char* archive;
        const char* unpacked;
    };
    // The content decides that the file is unpacked, the name only what the result is called:
    // db.sql holds gzip data without a .gz suffix and is still unpacked, under its unchanged name.
    const Case cases[] = {
        {"db.sql.gz", "db.sql"},
        {"DB.SQL.GZ", "DB.SQL"},  // the extension was accepted without regard to case
        {"db.tar.gz", "db"},      // named like a TAR but holding one plain file
        {"db.gz", "db"},
        {"db.sql", "db.sql"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        WriteBytes(temp / c.archive, GzipBytes(AllByteValues()));
        CBackupArchiver archiver(TarSettings(), temp.Path(), "");
        // The output folder is passed without a closing slash here and with one in other tests;
        // both forms must work.
        EXPECT_EQ(archiver.Extract(temp / c.archive, temp / "out"), 0) << c.archive;
        EXPECT_EQ(ListTree(temp / "out"), Names{c.unpacked}) << c.archive;
        EXPECT_EQ(ReadBytes(temp / "out/" + c.unpacked), AllByteValues()) << c.archive;
    }
}

// The folder part goes first, then one .gz, then one .tar, in that order and without regard to
// case. So db.tar.gz loses both and becomes db, while x.gz.tar does not end in .gz, loses only
// .tar and stays x.gz. A name made of suffixes alone becomes empty.
TEST(BackupArchiverTar, GunzippedFileNames) {
    const struct {
        const char* archive;
        const char* name;
    } cases[] = {
        {"/data/Temp/db.sql.gz", "db.sql"},
        {"db.tar.gz", "db"},
        {"a.TAR.Gz", "a"},
        {"x.tar", "x"},
        {"x.gz.tar", "x.gz"},
        {"/a/b/.gz", ""},
        {"/a/b/.tar.gz", ""},
        {"noext", "noext"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GunzippedFileName(c.archive), c.name) << c.archive;
}

// A gzip file may consist of several members back to back. A reader that stopped at the end of the
// first would return success with "-- two" missing.
TEST(BackupArchiverTar, SeveralGzipMembersInARowUnpackAsOneFile) {
    TempFolder temp;
    WriteBytes(temp / "db.sql.gz", GzipBytes("-- one\n") + GzipBytes("-- two\n"));
    CBackupArchiver archiver(TarSettings(), temp.Path(), "");
    EXPECT_EQ(archiver.Extract(temp / "db.sql.gz", temp / "out/"), 0);
    EXPECT_EQ(ReadBytes(temp / "out/db.sql"), "-- one\n-- two\n");
}

TEST(BackupArchiverTar, DamagedOrForeignFilesFailAndLeaveNothingBehind) {
    TempFolder source;
    const std::vector<ArchiveItem> items = {FileItem("first.sql", LargeText()),
                                            FileItem("second.sql", LargeText()),
                                            FileItem("third.sql", LargeText())};
    ASSERT_TRUE(WriteTarGz(source / "good.tar.gz", items));
    // The uncompressed twin can be cut at the TAR level and gzipped afterwards, so the gzip
    // checksum is right and only the TAR reader can notice the loss. Half of three equal files
    // falls inside the second, when first.sql is already complete.
    ASSERT_TRUE(WriteTarGz(source / "good.tar", items, /*gzip=*/false));
    const std::string tarGz = ReadBytes(source / "good.tar.gz");
    const std::string tar = ReadBytes(source / "good.tar");
    const std::string gz = GzipBytes(LargeText());
    std::string flipped = gz;
    // Changes one bit and keeps the length, so the damage has to be found by decoding or by the
    // checksum, not by a short read.
    flipped[gz.size() / 2] ^= 0x20;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // A TAR cut off after its first file, in a sound gzip stream: the restore must not
        // see half an archive, nor the same bytes unpacked once more as one plain file.
        {"cut.tar.gz", GzipBytes(tar.substr(0, tar.size() / 2))},
        {"cut-gzip.tar.gz", tarGz.substr(0, tarGz.size() / 2)},
        {"cut.sql.gz", gz.substr(0, gz.size() / 2)},
        {"flipped.sql.gz", flipped},
        {"plain.sql.gz", "-- not compressed\nSELECT 1;\n"},
        {"empty.gz", ""},
        {"..gz", GzipBytes("x")},  // would unpack to the folder's parent
    };
    for (const auto& c : cases) {
        TempFolder temp;
        WriteBytes(temp / c.name, c.bytes);
        CBackupArchiver archiver(TarSettings(), temp.Path(), "");
        const std::string out = temp / "out/";
        // Made in advance, so the empty listing below is about the folder's contents even when
        // Extract fails before it would create the folder.
        ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
        EXPECT_EQ(archiver.Extract(temp / c.name, out), -1) << c.name;
        EXPECT_EQ(ListTree(out), Names{}) << c.name;
    }
    CBackupArchiver archiver(TarSettings(), source.Path(), "");
    EXPECT_EQ(archiver.Extract(source / "missing.tar.gz", source / "out/"), -1);
}

TEST(BackupArchiverTar, HostileEntriesAreRefusedAndNothingIsWrittenAnywhere) {
    TempFolder outside;
    // Most of these begin with a good ok.sql, so a refusal must also take back what was already
    // unpacked. In the last one, shortening here/../evil.sql as text gives the harmless evil.sql,
    // but on disk here leads to the output folder and the .. after it to that folder's parent.
    const std::vector<std::vector<ArchiveItem>> archives = {
        {FileItem("ok.sql", "1"), FileItem("../evil.sql", "x")},
        {FileItem("ok.sql", "1"), FileItem("db/../../evil.sql", "x")},
        {FileItem("ok.sql", "1"), FileItem(outside / "evil.sql", "x")},
        {FileItem("ok.sql", "1"), LinkItem("evil.sql", outside / "evil.sql")},
        {FileItem("ok.sql", "1"), LinkItem("db/evil.sql", "../../evil.sql")},
        {FileItem("ok.sql", "1"), LinkItem("evil.sql", "../../evil.sql", /*hard=*/true)},
        {FileItem("ok.sql", "1"), LinkItem("evil.sql", outside / "x.sql", /*hard=*/true)},
        // A link that stays inside, then a file written through it.
        {FileItem("ok.sql", "1"),
         {"db/", {}, EntryKind::kFolder, {}},
         LinkItem("ln", "db"),
         FileItem("ln/evil.sql", "x")},
        // A link within the folder whose target climbs back out through another link.
        {LinkItem("here", "."), LinkItem("evil.sql", "here/../evil.sql")},
    };
    // Has to exist before the loop: it gives the hard link to x.sql a real target, so that entry
    // fails by refusal and not because the file is absent.
    WriteBytes(outside / "x.sql", "outside");
    for (size_t i = 0; i < archives.size(); ++i) {
        TempFolder temp;
        // Two levels deep, so an entry that climbs out with ../ or ../../ lands in a/b/ or a/ and
        // shows up in the listing of a/ below.
        const std::string out = temp / "a/b/out/";
        ASSERT_TRUE(WriteTarGz(temp / "evil.tar.gz", archives[i])) << i;
        CBackupArchiver archiver(TarSettings(), temp.Path(), "");
        EXPECT_EQ(archiver.Extract(temp / "evil.tar.gz", out), -1) << i;
        EXPECT_EQ(ListTree(outside.Path()), Names{"x.sql"}) << i;
        EXPECT_EQ(ReadBytes(outside / "x.sql"), "outside") << i;
        EXPECT_EQ(ListTree(temp / "a/"), (Names{"b", "b/out"})) << i;
    }
}

TEST(BackupArchiverTar, WorkingFolderLivesAsLongAsTheArchiver) {
    TempFolder temp;
    std::string first;
    {
        CBackupArchiver archiver(TarSettings(), temp / "Temp", "");
        first = archiver.WorkingFolder();
        const std::string base = temp / "Temp/GZ";
        // The 15 extra characters are 14 upper-case hexadecimal digits and the closing slash; the
        // search below must meet its first other character at the last position.
        ASSERT_EQ(first.size(), base.size() + 15);
        EXPECT_EQ(first.substr(0, base.size()), base);
        EXPECT_EQ(first.back(), '/');
        EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF", base.size()), first.size() - 1);
        struct stat st {};
        ASSERT_EQ(::stat(first.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Leaves a file inside, so the destructor has to remove a folder that is not empty.
        WriteBytes(first + "left.sql", "x");
        // The same base, now with a closing slash, while the first archiver is still alive: the
        // two must not share a folder.
        CBackupArchiver second(TarSettings(), temp / "Temp/", "");
        EXPECT_NE(second.WorkingFolder(), first);
    }
    // Released without any extraction: both folders are gone, the base stays.
    EXPECT_EQ(ListTree(temp / "Temp"), Names{});
    // A working folder needs both TAR.GZ settings and a base folder; with either one lacking, the
    // name is empty.
    CBackupArchiver zip(CCompressBlock{}, temp / "Temp/", "");
    EXPECT_EQ(zip.WorkingFolder(), "");
    CBackupArchiver noBase(TarSettings(), "", "");
    EXPECT_EQ(noBase.WorkingFolder(), "");
}

}  // namespace
