#pragma once
// The one way a data file is opened to be read: every reader of the data files (the document's
// loader, the element readers, the streams of the counted files and run logs) opens its file
// here, so that a file below the data folder that another user could have written is refused
// before any of its bytes is used (CheckOpenedDataFile), whichever reader meets it first.
// Thread safety: pure functions.
#include <functional>
#include <string>
#include <string_view>

// Opens the regular file at `path` to be read; below the data folder, each folder on the way
// and the file are opened from the data folder down without following a symbolic link. 0 with
// `fd` open (the caller closes it); else nothing is left open and the result is the errno
// value of the failed step (EINVAL for a path that is not a regular file), or kPathNotOwned,
// kPathOpen, kPathVisible or kPathLink (OwnedPath.h) for a file that may not be read (errno is
// then EACCES). A file of this user that others may read is made its owner's alone first
// (CheckOpenedDataFile).
int OpenDataFileToRead(const std::string& path, int& fd);

// The sentence that refuses the file at `path` for OpenDataFileToRead's result `rc`, in the
// data folder's words ("the data file /d/Logs/x/logs.index belongs to another user"); "" when
// `rc` is no refusal (0 or an errno value).
std::string DataFileProblem(const std::string& path, int rc);

// Reads the whole file at `path` (OpenDataFileToRead). 0, or -1 with `bytes` left as it was.
int ReadDataFile(const std::string& path, std::string& bytes);

// Reads the file at `path` (OpenDataFileToRead) from its start in pieces of at most `piece`
// bytes, handing each to `take`, which returns false to stop. 0 when read to its end; 1 when
// `take` stopped it; -1 when it cannot be opened, may not be read, or cannot be read (errno
// tells why: ENOENT for no file).
int ReadDataFileInPieces(const std::string& path, size_t piece,
                         const std::function<bool(std::string_view)>& take);

// The sentence that refuses the file at `path` ("the data file /d/Logs/x/logs.index belongs to
// another user"), or "" when it may be read, is not there or cannot be opened.
std::string DataFileReadRefusal(const std::string& path);
