#pragma once
// CBackupArchiver unpacks archived backup files (ZIP, with or without a password; TAR.GZ; a
// single gzip file) and tests ZIP passwords. One archiver serves one archive at one call site.
// Thread safety: one thread at a time.
#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>

#include "model/OptionRecords.h"

// Results of CBackupArchiver::TestZipPassword.
constexpr int kZipPasswordValid = 1;
constexpr int kZipPasswordWrong = 0;
constexpr int kZipCannotOpen = -1;

class CBackupArchiver {
  public:
    // Copies `settings`. CompressFormat kCompressZip selects ZIP mode; any other value TAR
    // mode (TAR.GZ and single gzip files), which creates a private working folder
    // `baseFolder` + "GZ" + 14 random hexadecimal digits + "/" (a "/" is put after a base that
    // lacks one; an empty base gives no working folder). A folder that cannot be created is
    // not reported: WorkingFolder() then names a folder that does not exist. `name` is kept
    // but not used.
    CBackupArchiver(const CCompressBlock& settings, const std::string& baseFolder,
                    const std::string& name);
    // In TAR mode, removes the working folder with everything in it.
    ~CBackupArchiver();
    CBackupArchiver(const CBackupArchiver&) = delete;
    CBackupArchiver& operator=(const CBackupArchiver&) = delete;

    // Unpacks `archive` into `destination` (created with its parents when missing), never
    // writing outside it, and never more than the free space of its file system (or `limit`
    // bytes, when less) holds. ZIP mode: the result is the number of entries written (0 or
    // more); encrypted entries are decrypted with Password when UseEncrypt is nonzero. TAR
    // mode: 0 on success. A negative result is a failure: kExtractTooLarge before the content
    // would outgrow that space; else kExtractFailed: the archive cannot be opened, an entry is
    // refused (an absolute name, a ".." step, a link that could lead out), a password is
    // missing or wrong, the archive is damaged, or `stop` was requested (checked before each
    // entry and between the blocks of one). Whatever the call had written is removed.
    int Extract(std::string archive, std::string destination, std::stop_token stop = {},
                uint64_t limit = std::numeric_limits<uint64_t>::max());

    // 1 when `archive` opens as a ZIP archive that needs no password, otherwise 0.
    int TestZip(const std::string& archive);

    // Whether `password` opens the ZIP archive: kZipPasswordValid (an encrypted entry
    // decrypts and passes its check; also any password for an archive without encrypted
    // entries), kZipPasswordWrong, or kZipCannotOpen. The archiver's own Password is not
    // changed.
    int TestZipPassword(const std::string& archive, const std::string& password);

    const CCompressBlock& Settings() const { return Settings_; }
    // The TAR-mode working folder, ending with "/"; "" in ZIP mode.
    const std::string& WorkingFolder() const { return WorkingFolder_; }

  private:
    void SetupZip();
    void SetupTarGz(const std::string& baseFolder);
    int ExtractZip(const std::string& archive, const std::string& destination,
                   const std::stop_token& stop, uint64_t limit);
    int ExtractTarGz(const std::string& archive, const std::string& destination,
                     const std::stop_token& stop, uint64_t limit);

    // Fixed after construction.
    CCompressBlock Settings_;
    std::string Name_;
    std::string DecryptPassword_;  // offered for encrypted ZIP entries; "" for none
    std::string WorkingFolder_;
};

// The file name a single gzip file unpacks to: the text after the last "/" of `archive`
// without a final ".gz", and then without a final ".tar" (both matched without regard to
// case). "db.sql.gz" gives "db.sql", "db.tar.gz" gives "db".
std::string GunzippedFileName(const std::string& archive);
