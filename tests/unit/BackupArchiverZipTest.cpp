/*
 * Builds small zip archives in temporary folders and runs CBackupArchiver on them, comparing
 * return values and the files left on disk. Extraction is expected to give the number of entries
 * on success and a negative value on failure, and a failed run must leave no entry behind. The
 * shared fixtures tie the cases together: one item list is written by WriteZip and checked again
 * after Extract, under one password. The last case needs no archive and puts entry names and link
 * targets straight through the path rules that extraction depends on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "tasks/archive/ArchiveExtraction.h"
#include "tasks/archive/BackupArchiver.h"

using testsupport::AllByteValues;
using testsupport::ArchiveItem;
using testsupport::EntryKind;
using testsupport::FileItem;
using testsupport::LinkItem;
using testsupport::ListTree;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using testsupport::WriteZip;
using testsupport::ZipLock;

namespace {

const char* const kPassword = "Sesam 0ffne dich!";

// Encryption is switched on even for an empty password, so a test that wants a password present
// but ignored has to clear UseEncrypt itself.
CCompressBlock ZipSettings(const std::string& password) {
    CCompressBlock settings;
    settings.CompressFormat = kCompressZip;
    settings.UseEncrypt = 1;
    settings.Password = password;
    return settings;
}

// Four entries, and the folder entry counts as one of them, which is where the 4 expected from
// Extract comes from. The item with all byte values would expose any text conversion, and the
// accented name any loss in the encoding of entry names.
std::vector<ArchiveItem> BackupItems() {
    return {FileItem("full_20240101.sql", "-- full\nCREATE TABLE t (a INT);\n"),
            {"db/", {}, EntryKind::kFolder, {}},
            FileItem("db/bytes.sql", AllByteValues()),
            FileItem("données.sql", "-- é\n")};
}

// The folder must end in a slash, because the names are appended to it directly. Only the three
// files' contents are compared; extra files would go unnoticed here.
void ExpectBackupItems(const std::string& folder) {
    EXPECT_EQ(ReadBytes(folder + "full_20240101.sql"), "-- full\nCREATE TABLE t (a INT);\n");
    EXPECT_EQ(ReadBytes(folder + "db/bytes.sql"), AllByteValues());
    EXPECT_EQ(ReadBytes(folder + "données.sql"), "-- é\n");
}

struct LockCase {
    const char* label;
    ZipLock lock;
};
const LockCase kLocks[] = {{"plain", ZipLock::kNone},
                           {"traditional", ZipLock::kTraditional},
                           {"AES-256", ZipLock::kAes256}};

// The password is set for the unprotected archive too, so this also shows that a needless password
// does not get in the way of extraction.
TEST(BackupArchiverZip, ExtractsEveryEntryWithTheRightPasswordAndCountsThem) {
    for (const LockCase& c : kLocks) {
        TempFolder temp;
        const std::string zip = temp / "backup.zip";
        ASSERT_TRUE(WriteZip(zip, BackupItems(), c.lock, kPassword)) << c.label;
        CBackupArchiver archiver(ZipSettings(kPassword), temp.Path(), "");
        EXPECT_EQ(archiver.WorkingFolder(), "") << c.label;
        // The destination is made when missing, parents included.
        EXPECT_EQ(archiver.Extract(zip, temp / "out/nested/"), 4) << c.label;
        ExpectBackupItems(temp / "out/nested/");
        // The mask drops the file type bits that stat returns along with the permissions, leaving
        // just the permission bits to compare with 0600.
        struct stat st {};
        ASSERT_EQ(::stat((temp / "out/nested/db/bytes.sql").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "backup data stays the owner's";
    }
}

// Failure has two routes here: a wrong or empty password with encryption on, and the right
// password with UseEncrypt at 0, which must be treated as no password at all.
TEST(BackupArchiverZip, ProtectedArchiveWithoutTheRightPasswordFailsAndLeavesNothing) {
    struct Case {
        ZipLock lock;
        int useEncrypt;
        const char* password;
    };
    const Case cases[] = {
        {ZipLock::kTraditional, 1, "wrong"},   {ZipLock::kTraditional, 1, ""},
        {ZipLock::kTraditional, 0, kPassword},  // a password that is not to be used
        {ZipLock::kAes256, 1, "wrong"},        {ZipLock::kAes256, 1, ""},
        {ZipLock::kAes256, 0, kPassword},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        const std::string zip = temp / "backup.zip";
        ASSERT_TRUE(WriteZip(zip, BackupItems(), c.lock, kPassword));
        CCompressBlock settings = ZipSettings(c.password);
        settings.UseEncrypt = c.useEncrypt;
        CBackupArchiver archiver(settings, temp.Path(), "");
        const std::string out = temp / "out/";
        // The destination exists before the call, so the empty listing afterwards speaks about
        // files inside it and not about a folder that was never made.
        ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
        EXPECT_LT(archiver.Extract(zip, out), 0) << c.password << " " << c.useEncrypt;
        EXPECT_EQ(ListTree(out), std::vector<std::string>{}) << c.password;
    }
}

TEST(BackupArchiverZip, NotAZipOrDamagedFailsToExtract) {
    TempFolder temp;
    const std::string good = temp / "good.zip";
    ASSERT_TRUE(WriteZip(good, BackupItems()));
    const std::string bytes = ReadBytes(good);
    WriteBytes(temp / "text.zip", "-- just SQL\nSELECT 1;\n");
    // A zip keeps its central directory at the end, so the first half has entry data but no
    // directory.
    WriteBytes(temp / "half.zip", bytes.substr(0, bytes.size() / 2));
    std::string flipped = bytes;
    // A byte of the first entry's data (after its local header, name and extra field).
    const auto u16 = [&](size_t at) {
        // The casts keep a byte of 0x80 or more from turning negative where char is signed, which
        // would spoil the sum. The shift binds tighter than the OR, so bytes 0x11 0x00 give 0x11 |
        // (0x00 << 8) = 17.
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
    };
    // A local header has 30 fixed bytes, with the name length at 26 and the extra field length at
    // 28. The first name has 17 characters, so without an extra field the byte changed is 30 + 17
    // + 0 + 4 = 51. XOR with a nonzero value is certain to change it, while the headers stay
    // intact and only the data check can object.
    flipped[30 + u16(26) + u16(28) + 4] ^= 0x55;
    WriteBytes(temp / "flipped.zip", flipped);
    // The four archives share one destination, so anything left by one of them would also fail the
    // checks of those after it.
    for (const char* name : {"missing.zip", "text.zip", "half.zip", "flipped.zip"}) {
        CBackupArchiver archiver(ZipSettings(""), temp.Path(), "");
        EXPECT_LT(archiver.Extract(temp / name, temp / "out/"), 0) << name;
        EXPECT_EQ(ListTree(temp / "out/"), std::vector<std::string>{}) << name;
    }
}

// A result of 0 covers both a locked archive and one that is damaged, absent or no zip, so callers
// cannot tell these apart by TestZip alone. An archive with no entries still counts as one that
// opens.
TEST(BackupArchiverZip, TestZipTellsArchivesThatNeedNoPassword) {
    TempFolder temp;
    ASSERT_TRUE(WriteZip(temp / "plain.zip", BackupItems()));
    ASSERT_TRUE(WriteZip(temp / "empty.zip", {}));
    ASSERT_TRUE(WriteZip(temp / "traditional.zip", BackupItems(), ZipLock::kTraditional, "x"));
    ASSERT_TRUE(WriteZip(temp / "aes.zip", BackupItems(), ZipLock::kAes256, "x"));
    const std::string bytes = ReadBytes(temp / "plain.zip");
    WriteBytes(temp / "half.zip", bytes.substr(0, bytes.size() / 2));
    WriteBytes(temp / "text.zip", "SELECT 1;\n");
    WriteBytes(temp / "zero.zip", "");
    const struct {
        const char* name;
        int expected;
    } cases[] = {{"plain.zip", 1}, {"empty.zip", 1}, {"traditional.zip", 0}, {"aes.zip", 0},
                 {"half.zip", 0},  {"text.zip", 0},  {"zero.zip", 0},        {"missing.zip", 0}};
    CBackupArchiver archiver(CCompressBlock{}, temp.Path(), "");
    for (const auto& c : cases)
        EXPECT_EQ(archiver.TestZip(temp / c.name), c.expected) << c.name;
}

// Unlike TestZip, this call separates a wrong password from a file that cannot be opened. An
// unprotected archive accepts any password, the empty one included, and the second wrong AES
// password differs from the right one in its last character only.
TEST(BackupArchiverZip, TestZipPasswordTable) {
    TempFolder temp;
    ASSERT_TRUE(WriteZip(temp / "plain.zip", BackupItems()));
    ASSERT_TRUE(
        WriteZip(temp / "traditional.zip", BackupItems(), ZipLock::kTraditional, kPassword));
    ASSERT_TRUE(WriteZip(temp / "aes.zip", BackupItems(), ZipLock::kAes256, kPassword));
    WriteBytes(temp / "text.zip", "SELECT 1;\n");
    const struct {
        const char* name;
        const char* password;
        int expected;
    } cases[] = {
        {"plain.zip", "", kZipPasswordValid},
        {"plain.zip", "anything", kZipPasswordValid},
        {"traditional.zip", kPassword, kZipPasswordValid},
        {"traditional.zip", "wrong", kZipPasswordWrong},
        {"traditional.zip", "", kZipPasswordWrong},
        {"aes.zip", kPassword, kZipPasswordValid},
        {"aes.zip", "Sesam 0ffne dich?", kZipPasswordWrong},
        {"aes.zip", "", kZipPasswordWrong},
        {"text.zip", kPassword, kZipCannotOpen},
        {"missing.zip", kPassword, kZipCannotOpen},
    };
    CBackupArchiver archiver(CCompressBlock{}, temp.Path(), "");
    for (const auto& c : cases)
        EXPECT_EQ(archiver.TestZipPassword(temp / c.name, c.password), c.expected)
            << c.name << " / " << c.password;
}

// Whether libarchive's first read of the (only) entry gets past the header check.
bool PassesHeaderCheck(const std::string& zip, const std::string& password) {
    // A new reader is made for every attempt, since passphrases add up within a reader and an
    // earlier guess would otherwise still be tried.
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_add_passphrase(reader, password.c_str());
    archive_entry* entry = nullptr;
    char byte = 0;
    // The chain stops at the first step that fails. archive_read_data returns a byte count, so 1
    // means that a byte came out, while an error is negative and the end of the data is 0. One
    // byte is too few to reach the CRC comparison at the end of the entry.
    const bool passed = archive_read_open_filename(reader, zip.c_str(), 4096) == ARCHIVE_OK &&
                        archive_read_next_header(reader, &entry) == ARCHIVE_OK &&
                        archive_read_data(reader, &byte, 1) == 1;
    archive_read_free(reader);
    return passed;
}

TEST(BackupArchiverZip, PasswordCheckDecryptsAndChecksTheCrcNotOnlyTheHeaderByte) {
    // The traditional scheme's header holds a single check byte, so about one wrong password
    // in 256 gets past it; with stored (uncompressed) data only the CRC can then tell.
    TempFolder temp;
    const std::string zip = temp / "stored.zip";
    // Storing matters: wrongly decrypted deflate data would mostly break the decompressor, giving
    // the password away before the CRC is needed.
    ASSERT_TRUE(WriteZip(zip, {FileItem("a.sql", std::string(5000, 'a') + "\n")},
                         ZipLock::kTraditional, kPassword, /*store=*/true));
    std::string lucky;
    // At about one hit in 256, 20000 tries would give some 78, so finding none is practically
    // impossible. The loop ends at the first hit.
    for (int i = 0; i < 20000 && lucky.empty(); ++i) {
        if (PassesHeaderCheck(zip, "wrong" + std::to_string(i)))
            lucky = "wrong" + std::to_string(i);
    }
    ASSERT_FALSE(lucky.empty());
    CBackupArchiver archiver(CCompressBlock{}, temp.Path(), "");
    EXPECT_EQ(archiver.TestZipPassword(zip, lucky), kZipPasswordWrong) << lucky;
    EXPECT_EQ(archiver.TestZipPassword(zip, kPassword), kZipPasswordValid);
}

// The order is the point: the failed check with another password comes first, then the stored
// setting is read, and then a real extraction proves that the archiver still uses its own
// password.
TEST(BackupArchiverZip, PasswordTestLeavesTheArchiversOwnPasswordInPlace) {
    TempFolder temp;
    const std::string zip = temp / "backup.zip";
    ASSERT_TRUE(WriteZip(zip, BackupItems(), ZipLock::kAes256, kPassword));
    CBackupArchiver archiver(ZipSettings(kPassword), temp.Path(), "");
    EXPECT_EQ(archiver.TestZipPassword(zip, "wrong"), kZipPasswordWrong);
    EXPECT_EQ(archiver.Settings().Password, kPassword);
    EXPECT_EQ(archiver.Extract(zip, temp / "out/"), 4);
    ExpectBackupItems(temp / "out/");
}

// A valid entry comes first in every archive, so an extractor that writes entries as it meets them
// would leave ok.sql behind. One bad entry has to refuse the whole archive.
TEST(BackupArchiverZip, HostileEntriesAreRefusedAndNothingIsWrittenAnywhere) {
    TempFolder outside;
    const std::vector<std::vector<ArchiveItem>> archives = {
        {FileItem("ok.sql", "1"), FileItem("../evil.sql", "x")},
        {FileItem("ok.sql", "1"), FileItem("db/../../evil.sql", "x")},
        {FileItem("ok.sql", "1"), FileItem(outside / "evil.sql", "x")},
        {FileItem("ok.sql", "1"), FileItem("..\\evil.sql", "x")},
        {FileItem("ok.sql", "1"), LinkItem("evil.sql", outside / "evil.sql")},
        {FileItem("ok.sql", "1"), LinkItem("db/evil.sql", "../../evil.sql")},
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        TempFolder temp;
        // The destination lies two levels below a/, so a name that climbs one level, such as
        // ../evil.sql, would land in a/b/ and show up in the listing below.
        const std::string out = temp / "a/b/out/";
        ASSERT_TRUE(WriteZip(temp / "evil.zip", archives[i])) << i;
        CBackupArchiver archiver(ZipSettings(""), temp.Path(), "");
        EXPECT_LT(archiver.Extract(temp / "evil.zip", out), 0) << i;
        EXPECT_EQ(ListTree(outside.Path()), std::vector<std::string>{}) << i;
        // The destination and its parent are allowed to remain after the refusal, but nothing in
        // them.
        EXPECT_EQ(ListTree(temp / "a/"), (std::vector<std::string>{"b", "b/out"})) << i;
    }
}

// Backslashes count as separators, and empty or "." parts are dropped, so "db//a.sql" becomes
// "db/a.sql". A part that is exactly ".." is refused even where the result would stay inside, as
// in "a/..", while "..db" is an ordinary name.
TEST(ArchiveEntryNames, SafePathsBelowTheFolder) {
    const struct {
        const char* name;
        EntryPathKind kind;
        const char* relative;
    } cases[] = {
        {"db.sql", kEntryPathInside, "db.sql"},
        {"./db/a.sql", kEntryPathInside, "db/a.sql"},
        {"db//a.sql", kEntryPathInside, "db/a.sql"},
        {"db/", kEntryPathInside, "db"},
        {"db\\a.sql", kEntryPathInside, "db/a.sql"},
        {"..db/a..sql", kEntryPathInside, "..db/a..sql"},
        {"", kEntryPathRoot, ""},
        {"./", kEntryPathRoot, ""},
        {".", kEntryPathRoot, ""},
        {"..", kEntryPathUnsafe, ""},
        {"../x", kEntryPathUnsafe, ""},
        {"a/../x", kEntryPathUnsafe, ""},
        {"a/..", kEntryPathUnsafe, ""},
        {"..\\x", kEntryPathUnsafe, ""},
        {"/etc/passwd", kEntryPathUnsafe, ""},
        {"\\x", kEntryPathUnsafe, ""},
    };
    for (const auto& c : cases) {
        // The starting text shows that the result is replaced and not appended to. For the other
        // kinds its content is left open.
        std::string relative = "stale";
        EXPECT_EQ(MakeSafeEntryPath(c.name, relative), c.kind) << c.name;
        if (c.kind == kEntryPathInside) {
            EXPECT_EQ(relative, c.relative) << c.name;
        }
    }
    // Targets follow the same ".." rule, so "db/../a" is refused although it resolves inside. The
    // empty string differs: as an entry name it means the root, as a target it is unsafe.
    const struct {
        const char* target;
        bool safe;
    } links[] = {{"a.sql", true}, {"db/a.sql", true}, {".", true},        {"./db", true},
                 {"..", false},   {"../a", false},    {"db/../a", false}, {"/etc", false},
                 {"", false},     {"..x", true}};
    for (const auto& l : links)
        EXPECT_EQ(IsSafeLinkTarget(l.target), l.safe) << l.target;
}

}  // namespace
