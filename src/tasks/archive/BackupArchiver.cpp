#include "tasks/archive/BackupArchiver.h"

#include <archive.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "engine/sql/ZipProbe.h"
#include "platform/ArchiveLibrary.h"
#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "platform/ThreadLocale.h"
#include "tasks/archive/ArchiveExtraction.h"
#include "tasks/archive/GzipFile.h"

namespace {

constexpr int kFailed = kExtractFailed;
constexpr int kWorkingFolderAttempts = 8;

// 7 random bytes as 14 upper-case hexadecimal digits.
std::string RandomHex14() {
    std::random_device device;
    std::string text;
    for (int i = 0; i < 7; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(device() & 0xFFu));
        text += digits;
    }
    return text;
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Opens `path` as a TAR archive inside gzip; nullptr when it is not one.
ArchiveReader OpenTarGzReader(const std::string& path) {
    ArchiveReader reader(archive_read_new());
    if (!reader)
        return nullptr;
    archive* a = reader.get();
    if (archive_read_support_filter_gzip(a) != ARCHIVE_OK ||
        archive_read_support_format_tar(a) != ARCHIVE_OK || !OpenArchiveFile(reader, path))
        return nullptr;
    return reader;
}

}  // namespace

std::string GunzippedFileName(const std::string& archive) {
    const size_t slash = archive.rfind('/');
    std::string name = slash == std::string::npos ? archive : archive.substr(slash + 1);
    if (AsciiEndsWithNoCase(name, ".gz"))
        name.resize(name.size() - 3);
    if (AsciiEndsWithNoCase(name, ".tar"))
        name.resize(name.size() - 4);
    return name;
}

CBackupArchiver::CBackupArchiver(const CCompressBlock& settings, const std::string& baseFolder,
                                 const std::string& name)
    : Settings_(settings), Name_(name) {
    if (Settings_.CompressFormat == kCompressZip)
        SetupZip();
    else
        SetupTarGz(baseFolder);
}

CBackupArchiver::~CBackupArchiver() {
    if (!WorkingFolder_.empty())
        RemoveFolderTree(WorkingFolder_);
}

void CBackupArchiver::SetupZip() {
    // Level, method, key length and comment only matter when writing; this class only reads.
    if (Settings_.UseEncrypt != 0)
        DecryptPassword_ = Settings_.Password;
}

void CBackupArchiver::SetupTarGz(const std::string& baseFolder) {
    if (baseFolder.empty())
        return;
    const std::string base = WithSlash(baseFolder);
    CreateFolderTree(base);
    // Made exclusively: the destructor deletes it, so it must never be another's folder.
    for (int attempt = 0; attempt < kWorkingFolderAttempts; ++attempt) {
        WorkingFolder_ = base + "GZ" + RandomHex14() + "/";
        if (::mkdir(WorkingFolder_.c_str(), 0700) == 0)
            return;
        if (errno != EEXIST)
            return;  // not reported; the name stays, and removing a missing folder is harmless
    }
    WorkingFolder_.clear();
}

int CBackupArchiver::Extract(std::string archive, std::string destination, std::stop_token stop,
                             uint64_t limit) {
    if (Settings_.CompressFormat == kCompressZip)
        return ExtractZip(archive, destination, stop, limit);
    return ExtractTarGz(archive, destination, stop, limit);
}

int CBackupArchiver::ExtractZip(const std::string& archive, const std::string& destination,
                                const std::stop_token& stop, uint64_t limit) {
    const CScopedUtf8Locale locale;
    ArchiveReader reader = OpenZipReader(archive, DecryptPassword_);
    if (!reader)
        return kFailed;
    return ExtractArchiveEntries(reader.get(), destination, stop, limit);
}

int CBackupArchiver::ExtractTarGz(const std::string& archive, const std::string& destination,
                                  const std::stop_token& stop, uint64_t limit) {
    if (!HasGzipSignature(archive))
        return kFailed;
    // Without the archive library a TAR cannot be told from a plain file: unpacking its bytes
    // as one file would pass the archive off as a backup of its own.
    if (std::string why; !LoadArchiveLibrary(why))
        return kFailed;
    {
        const CScopedUtf8Locale locale;
        ArchiveReader reader = OpenTarGzReader(archive);
        // Once the content is known to be a TAR, a failure later on fails the whole call:
        // unpacking the same bytes again as one plain file would pass half an archive off
        // as a success.
        if (reader) {
            const int rc = ExtractArchiveEntries(reader.get(), destination, stop, limit);
            return rc < 0 ? rc : 0;
        }
    }
    const std::string name = GunzippedFileName(archive);
    if (name.empty() || name == "." || name == "..")
        return kFailed;
    if (stop.stop_requested() || CreateFolderTree(destination) != 0)
        return kFailed;
    return GunzipFile(archive, WithSlash(destination) + name, stop, limit);
}

int CBackupArchiver::TestZip(const std::string& archive) {
    return ProbeZipWithoutPassword(archive);
}

int CBackupArchiver::TestZipPassword(const std::string& archive, const std::string& password) {
    return ProbeZipPassword(archive, password);
}
