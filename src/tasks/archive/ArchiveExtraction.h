#pragma once
// Writing the entries of an archive into a folder, and never anywhere else: names that are
// absolute or step up with "..", and links that could lead out, are refused.
// Thread safety: free functions without shared state; an archive reader belongs to one
// thread at a time.
#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>

struct archive;

// What MakeSafeEntryPath found.
enum EntryPathKind : int {
    kEntryPathUnsafe = -1,  // absolute, or a ".." step
    kEntryPathRoot = 0,     // names the folder itself ("", ".", "./")
    kEntryPathInside = 1,   // `relative` holds the path below the folder
};

// The entry name as a path below the extraction folder: "\" is taken as "/" (archives made
// on Windows), empty and "." steps are dropped and so is a trailing "/".
// "./db/a.sql" gives "db/a.sql"; "/etc/x", "../x" and "a/../../x" are unsafe.
EntryPathKind MakeSafeEntryPath(std::string_view name, std::string& relative);

// Whether a symbolic link with this target, wherever it stands inside the folder, can only
// resolve inside it: the target is relative and has no ".." step. (A lexical check of ".."
// against the link's depth is not enough once other links are in the path.)
bool IsSafeLinkTarget(std::string_view target);

// Failures of ExtractArchiveEntries (and of the unpacking built on it).
constexpr int kExtractFailed = -1;
// The content would outgrow the free space of the folder's file system (or the limit given):
// an archive's few bytes may unpack into any amount, and a full disk stops every other writer.
constexpr int kExtractTooLarge = -2;

// The bytes an unpacking may write: the free space of the file system of `folder` (which must
// exist) when the unpacking begins, or `limit` when that is less; 0 when the free space cannot
// be told.
uint64_t UnpackBudget(const std::string& folder, uint64_t limit);

// Writes every entry of the open `reader` below `folder` (created with its parents, owner
// only, when missing): regular files (mode 0600), folders (0700), symbolic links and hard
// links; device nodes, pipes and sockets are skipped. Owners, modes and times of the archive
// are not applied. Returns the number of entries written; kExtractFailed when an entry is
// refused or cannot be read or written, or when `stop` was requested (checked before each
// entry and between the data blocks of an entry); kExtractTooLarge before the files would
// hold more than UnpackBudget(folder, limit) bytes together (an entry's stated size is taken
// at its word first, its data counted as it comes); in every failure everything this call
// created is removed again (a file that already existed and was overwritten stays).
int ExtractArchiveEntries(archive* reader, const std::string& folder, std::stop_token stop = {},
                          uint64_t limit = std::numeric_limits<uint64_t>::max());
