#pragma once
// Writing the entries of an archive into a folder, and never anywhere else: names that are
// absolute or step up with "..", and links that could lead out, are refused.
// Thread safety: free functions without shared state; an archive reader belongs to one
// thread at a time.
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

// Writes every entry of the open `reader` below `folder` (created with its parents, owner
// only, when missing): regular files (mode 0600), folders (0700), symbolic links and hard
// links; device nodes, pipes and sockets are skipped. Owners, modes and times of the archive
// are not applied. Returns the number of entries written, or -1 when an entry is refused or
// cannot be read or written, or when `stop` was requested (checked before each entry and
// between the data blocks of an entry); then everything this call created is removed again (a
// file that already existed and was overwritten stays).
int ExtractArchiveEntries(archive* reader, const std::string& folder, std::stop_token stop = {});
