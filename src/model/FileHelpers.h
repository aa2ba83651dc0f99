#pragma once
// The documents folders, a shortened path for messages, deleting a folder tree, and reading a
// text file of unknown encoding. Paths use '/'.
// Thread safety: free functions that keep no state; run on the caller's thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Environment.h"

// Shared folder that stands for the desktop's public documents when nothing overrides it,
// and the environment variable that overrides it (an absolute path).
inline constexpr const char* kDefaultSharedFolder = "/var/lib/brisklyn";
inline constexpr const char* kSharedFolderVariable = "BRISKLYN_SHARED_DIR";

// The current user's documents folder, without a trailing '/': $XDG_DOCUMENTS_DIR when it is
// an absolute path, else the desktop's XDG_DOCUMENTS_DIR entry in user-dirs.dirs, else
// ~/Documents. "" when the home folder is unknown.
void GetMyDocumentsFolder(std::string& folder);
void GetMyDocumentsFolder(const CEnvironment& env, std::string& folder);

// The folder shared by all users, without a trailing '/': $BRISKLYN_SHARED_DIR when it is an
// absolute path, else kDefaultSharedFolder.
void GetPublicDocumentsFolder(std::string& folder);
void GetPublicDocumentsFolder(const CEnvironment& env, std::string& folder);

// Display form of a path for messages. Up to 100 characters (code points) it is unchanged.
// Longer, it keeps the beginning up to its second '/' and its last '/' with the file name,
// "..." between; when that is still longer than 100, or the path has no such shape, its first
// 97 characters followed by "...".
std::string ShortenPath(std::string_view path);

// Why a task cannot keep `path`, a folder or file it names, as given: the data files keep
// every byte of a text but NUL, but trim white space (blank, tab, line feed, carriage return)
// at its ends, so such a path would be read back as another one. The reason with the path (its
// control bytes as "\xNN"), for a message; "" when the path can be kept.
std::string StoredPathProblem(std::string_view path);

// Deletes the folder with everything below it. Symbolic links inside are removed as links;
// whatever they point at stays, and a path that is itself a link deletes nothing.
// endsWithSlash says whether `path` ends with '/'; the folder named is the same either way.
// Not 0 when the folder itself was removed; 0 otherwise (a missing folder, an entry that could
// not be removed, "" or "/").
int DeleteFolderTree(const std::string& path, int32_t endsWithSlash);

// Decodes the bytes of a text file into UTF-8: UTF-8 after the mark EF BB BF; UTF-16LE after
// FF FE and UTF-16BE after FE FF, each up to the first zero character; without a mark, UTF-8
// when the bytes are UTF-8 and hold at least one byte of 0x80 or above, otherwise
// Windows-1252 up to the first zero byte. Returns the number of characters decoded plus one
// for a terminator; for UTF-16 that is half the byte count rounded up, whatever the text.
int DecodeTextFileBytes(std::string_view bytes, std::string& text);

// Reads the whole open file from its start and decodes it as DecodeTextFileBytes does, with
// the same result. A file that cannot be read gives "" and 1.
int ReadTextFile(int fd, std::string& text);
