#pragma once
// The files of a restore in the order they were made: each full backup's files in written
// order, each incremental fragment right after the file and backup it follows, and for each
// base backup only its newest differential. The order comes from the header lines of the files
// (engine/BackupFileHeader.h); given one file, the set also loads, from the same folder, the
// files it follows.
// Thread safety: one thread at a time; a set belongs to the restore run or analysis that
// builds it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/TaskRecord.h"

// Kind of a backup file.
constexpr int32_t kBackupFileFull = 0;  // also any file without a recognised header
constexpr int32_t kBackupFileIncremental = 1;
constexpr int32_t kBackupFileDifferential = 2;

// Results of CBackupFileSet::AddFile besides an entry index (0 or more).
constexpr int kAddFileFailed = -1;        // cannot open, malformed header, time code not met
constexpr int kAddFileChainBroken = -2;   // a file this one follows could not be added
constexpr int kAddFilePathClash = -3;     // the set holds this path with another time code
constexpr int kAddFileNotContinued = -4;  // a file of the chain does not continue the one it
                                          // follows (BrokenLink)

// One file of the set. Values: copies copy every field.
struct CBackupFileEntry {
    std::string Path;            // as given
    std::string Folder;          // Path up to and including its last "/" ("" when none)
    std::string FileName;        // Path after its last "/" (all of it when none)
    std::string TimeCode;        // the backup's time, 14 digits, year to second
    std::string BehindFile;      // name (no folder) of the file this one follows
    std::string BehindTimeCode;  // TimeCode of the backup this fragment follows
    int32_t Kind = kBackupFileFull;
    CSourceFileItem SourceItem;  // the caller's record for the file, else a default one
    // What ties the file to its chain (engine/dump/BackupFileHeader.h), as the lines give them;
    // "" where the file has no such line (a file written before files carried them). LogEnd is
    // read from the file's last lines, only when it has a ChainId.
    std::string ChainId;
    std::string LogStart;
    std::string LogEnd;

    bool operator==(const CBackupFileEntry&) const = default;
};

// Two files of a chain where the later does not continue the earlier.
struct CBackupFileLink {
    std::string File;      // the later file's path
    std::string Followed;  // the path of the file it names as the one before it
    std::string Why;       // what tells them apart
};

// Why `file` does not continue `followed`, the file it names as the one before it: "" when it
// does, and when `followed` was written before files carried the chain's mark (nothing to
// compare). A file of the chain carries the chain's mark of the file before it, and a
// fragment starts in the binary log where that file ends (where both say so).
std::string BackupFileLinkProblem(const CBackupFileEntry& file, const CBackupFileEntry& followed);

class CBackupFileSet {
  public:
    // Adds one file and, for a fragment or a later file of a split full backup, the files it
    // follows (found by their bare names in the file's folder, each read with `headerBytes`
    // and the time code it must carry). `headerBytes`: how much of each file to read for its
    // header (at least one 64 KiB view); callers pass 0. `source`: the caller's record, copied
    // into the entry (may be null). `expectedTimeCode`: callers pass ""; when not empty the
    // file must have a header with that time code, and a full backup's behind-file line is
    // read.
    // The first file of a split full backup reached from a later file that names it also
    // brings the backup's files that name it too (written so before each file named the one
    // before it): the folder's ".sql" files with its time code, in the order they were
    // written.
    // Result: the entry's index (for a fragment, the index right after the file it follows;
    // the index of the entry already held for the same path and time code; 0 for a
    // differential older than the one the set holds, which is not added), or kAddFileFailed,
    // kAddFileChainBroken (the file it follows is not there, or is not a bare name in the same
    // folder; MissingFile names it), kAddFilePathClash, kAddFileNotContinued (a file of the
    // chain does not continue the one it names as the file before it: that file is of another
    // chain or another backup, cannot be read as a backup file, closes a circle, or
    // BackupFileLinkProblem tells them apart; BrokenLink names both and why). A failed call
    // leaves the set as it was.
    int AddFile(const std::string& path, int32_t headerBytes, const CSourceFileItem* source,
                const std::string& expectedTimeCode);

    // Replaces `out` by every entry's Path in order. 0.
    int GetFilePaths(std::vector<std::string>& out) const;

    // Replaces `out` by a copy of every entry's SourceItem in order; a copy without FullPath
    // gets the entry's Path and FileName. 0.
    int GetSourceFileItems(std::vector<CSourceFileItem>& out) const;

    // Where the file of a path is to be read from when it is not that path itself: a file
    // that a compressed file in the same folder holds, unpacked elsewhere (the chain of a
    // restore whose files were compressed one by one). Answers the path of the copy, or ""
    // to read the path itself. May be empty. Entries keep the path they stand for.
    std::function<std::string(const std::string& path)> ReadFrom;

    std::vector<CBackupFileEntry> Entries;  // in restore order
    int32_t HeaderBytes = 0;                // set by every AddFile call
    // After AddFile gave kAddFileChainBroken: the path of the file its chain lacks (the file
    // followed that is not there, or a name outside the folder as the folder and the name make
    // it); "" after any other result.
    std::string MissingFile;
    // After AddFile gave kAddFileNotContinued: the two files; empty after any other result.
    CBackupFileLink BrokenLink;
};

// Results of CheckBackupFileComplete.
constexpr int kBackupFileNotOurs = 0;      // no writer's title line: nothing to tell
constexpr int kBackupFileComplete = 1;     // the writer's file, ending with its closing line
constexpr int kBackupFileIncomplete = -1;  // the writer's file without its closing line: cut
constexpr int kBackupFileUnreadable = -2;  // cannot be opened or read

// Whether the file at `path` is one the backup-file writer completed: its first line is the
// title line and its last the closing line (engine/BackupFileHeader.h; blanks and line ends
// may follow). Reads the first and the last bytes only.
int CheckBackupFileComplete(const std::string& path);

// The table (`db`.`t`) of the "-- Row Applier: " line before the closing lines of the file at
// `path` (engine/dump/BackupFileHeader.h): the first whose rows the file hands to the
// replaying server's row applier (BINLOG statements). "" where the file has none.
std::string ReadRowApplierTable(const std::string& path);

// Fills FileName, FullPath, Size, CreateDate and Type of `item` for the file at `path`
// (Password untouched). Type by the extension, ignoring case: "sql" kSourceSqlFile; "zip"
// kSourceZipOpens when the archive opens without a password, else kSourceZipLocked; "gz"
// kSourceGzFile; anything else (or none) kSourceNotBackup. Size in bytes and CreateDate (the
// file's birth time where the file system keeps one, else its last change of content, in
// seconds since 1970) are 0 when the file's status cannot be read.
void DetectBackupFileKind(const std::string& path, CSourceFileItem& item);
