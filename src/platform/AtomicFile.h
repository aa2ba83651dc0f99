#pragma once
// Whole-file reads and atomic whole-file writes.
// Thread safety: pure functions; two writers of one path must be serialised by the caller
// (the last rename wins, but neither ever leaves a half-written file behind). Writers that
// must not replace a file use CreateFileAtomically, which is safe between processes too.
#include <sys/types.h>
#include <string>
#include <string_view>

// Reads the whole file into `bytes`. 0 on success; -1 when it cannot be opened or read
// (`bytes` is then left as it was).
int ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces `path` with `bytes`: writes a temporary file beside it, flushes it to the disk,
// renames it over the target and flushes the folder. The new file gets `mode` (owner only by
// default) whatever the old one had. 0 on success; -1 on any failure, in which case the old
// file (if any) is unchanged and no temporary file is left behind.
int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Creates `path` with `bytes` only where nothing is: the temporary file is flushed as above,
// then put in place without replacing anything (RenameNoReplace), so a file another process
// makes meanwhile is never overwritten. 0 when created; EEXIST when something is there (it
// is left as it is); -1 on any other failure (no temporary file is left behind).
int CreateFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Renames `from` to `to` only while nothing is at `to`. 0, or the errno of the failure
// (EEXIST when `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to);
