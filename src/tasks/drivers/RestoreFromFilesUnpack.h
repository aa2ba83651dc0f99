#pragma once
// One archived backup file of a restore (".zip" or ".gz") unpacked into a folder of its own
// below the data folder's Temp/, and the SQL files it held, in the order they are restored.
//
// Every unpacking gets a new folder (mkdtemp), so two restores, or a restore and an analysis,
// that unpack in the same second never share a folder nor delete each other's files. The
// folder goes with the object, whatever way the run leaves; while the object holds it, it
// holds an exclusive flock on the folder, which its process's death gives up: a folder that
// no process holds is what a run that was cut off (killed) left, and the next task host that
// starts on the data folder removes it (RemoveCutOffUnpackFolders).
//
// Thread safety: one thread at a time; an object belongs to one restore run or analysis. The
// free functions are safe on any thread.
#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "model/TaskRecord.h"

// Results of CUnpackFolder::Create and Unpack.
constexpr int kUnpackDone = 0;
constexpr int kUnpackFailed = -1;
constexpr int kUnpackTooLarge = -2;  // Unpack: the content outgrew the folder's free space

class CUnpackFolder {
  public:
    CUnpackFolder() = default;
    // Removes the folder with everything in it.
    ~CUnpackFolder();
    CUnpackFolder(const CUnpackFolder&) = delete;
    CUnpackFolder& operator=(const CUnpackFolder&) = delete;

    // Creates a new, empty folder `tempRoot` + "_" + `now` as local %Y%m%d%H%M%S + "_" + six
    // random characters, owner only, and holds it (`tempRoot`, ending with "/", is created with
    // its parents when missing). A folder this object held before is removed first.
    // kUnpackDone with Path() set; kUnpackFailed when no folder could be made (Path() empty),
    // also for an empty `tempRoot`.
    int Create(const std::string& tempRoot, int64_t now);

    // Unpacks the backup file `item` into the folder: kSourceZipOpens and kSourceZipLocked as
    // ZIP, decrypted with the item's Password; kSourceGzFile as TAR.GZ or, when it holds no
    // TAR, as one gzip-compressed file. The archive helper's own working folder goes inside the
    // folder. kUnpackDone on success; kUnpackTooLarge when the content would have outgrown the
    // free space of the folder's file system (or `limit` bytes, when less) and was stopped
    // before; kUnpackFailed when nothing is created yet, the type is not an archive's, or the
    // archive cannot be unpacked whole. Whatever a failed unpacking wrote is removed again: a
    // TAR or ZIP that fails halfway leaves no files to restore. A requested `stop` ends the
    // unpacking between two entries (or two blocks of one) as such a failure, so a cancelled
    // run or analysis does not wait for the rest of a large archive.
    int Unpack(const CSourceFileItem& item, std::stop_token stop = {},
               uint64_t limit = std::numeric_limits<uint64_t>::max());

    // The regular files directly in the folder (sub-folders are not searched, links are not
    // taken) whose names end with ".sql" in any letter case, as full paths sorted by name.
    std::vector<std::string> SqlFiles() const;

    // Removes the folder with everything in it; Path() becomes empty.
    void Remove();

    // The folder, ending with "/"; "" when none is held.
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int hold_ = -1;  // the folder, open and locked while it is held
};

// Removes the unpack folders in `tempRoot` (ending with "/") that no process holds: those of
// runs and analyses that were cut off. Those of runs going on, in this process or any other,
// stay. The number of folders removed.
int RemoveCutOffUnpackFolders(const std::string& tempRoot);

// Empties `tempRoot` (ending with "/") at the desktop program's start, but for the unpack
// folders that a process holds (a run of the service or of a command going on).
void EmptyTempFolder(const std::string& tempRoot);

// True when `name` ends with ".sql", letters in any case.
bool IsSqlFileName(const std::string& name);
