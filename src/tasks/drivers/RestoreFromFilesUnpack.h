#pragma once
// One archived backup file of a restore (".zip" or ".gz") unpacked into a folder of its own
// below the data folder's Temp/, and the SQL files it held, in the order they are restored.
//
// Every unpacking gets a new folder (mkdtemp), so two restores, or a restore and an analysis,
// that unpack in the same second never share a folder nor delete each other's files. The
// folder goes with the object, whatever way the run leaves.
//
// Thread safety: one thread at a time; an object belongs to one restore run or analysis.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "model/TaskRecord.h"

// Results of CUnpackFolder::Create and Unpack.
constexpr int kUnpackDone = 0;
constexpr int kUnpackFailed = -1;

class CUnpackFolder {
  public:
    CUnpackFolder() = default;
    // Removes the folder with everything in it.
    ~CUnpackFolder();
    CUnpackFolder(const CUnpackFolder&) = delete;
    CUnpackFolder& operator=(const CUnpackFolder&) = delete;

    // Creates a new, empty folder `tempRoot` + "_" + `now` as local %Y%m%d%H%M%S + "_" + six
    // random characters, owner only (`tempRoot`, ending with "/", is created with its parents
    // when missing). A folder this object held before is removed first. kUnpackDone with
    // Path() set; kUnpackFailed when no folder could be made (Path() empty), also for an empty
    // `tempRoot`.
    int Create(const std::string& tempRoot, int64_t now);

    // Unpacks the backup file `item` into the folder: kSourceZipOpens and kSourceZipLocked as
    // ZIP, decrypted with the item's Password; kSourceGzFile as TAR.GZ or, when it holds no
    // TAR, as one gzip-compressed file. The archive helper's own working folder goes below
    // `tempRoot`. kUnpackDone on success; kUnpackFailed when nothing is created yet, the type is
    // not an archive's, or the archive cannot be unpacked whole (whatever it wrote is removed
    // again: a TAR or ZIP that fails halfway leaves no files to restore). A requested `stop` ends
    // the unpacking between two entries (or two blocks of one) as such a failure, so a cancelled
    // run or analysis does not wait for the rest of a large archive.
    int Unpack(const CSourceFileItem& item, const std::string& tempRoot, std::stop_token stop = {});

    // The regular files directly in the folder (sub-folders are not searched, links are not
    // taken) whose names end with ".sql" in any letter case, as full paths sorted by name.
    std::vector<std::string> SqlFiles() const;

    // Removes the folder with everything in it; Path() becomes empty.
    void Remove();

    // The folder, ending with "/"; "" when none is held.
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// True when `name` ends with ".sql", letters in any case.
bool IsSqlFileName(const std::string& name);
