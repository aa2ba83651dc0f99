#pragma once
// What this process knows of the counted files (CountedFileStream.h) it has read whole or
// written: where the last element of each starts in its plain text, so that the next change
// of that element copies the file's cipher blocks before it as they stand instead of reading,
// checking and encrypting the whole file again. A run replaces its chain's history element
// twice and reads it once; on a data folder of many years that file is megabytes.
//
// A layout holds only for the very file it was taken from: the same inode, size, change times
// and last cipher block (which the cipher chains to every byte of the plain text before it).
// A file written by anyone else, in any way, no longer matches and is read whole again.
// Thread safety: safe to call from any thread.
#include <sys/stat.h>

#include <cstdint>
#include <string>

struct CCountedLayout {
    std::string root;  // the root's tag
    std::string key;   // the cipher key the file was read or written with (DataFileKey)
    int total = 0;     // the file's Total
    int64_t elements = 0;
    uint64_t lastStart = 0;  // where the last element's opening line starts in the plain text
    std::string lastBlock;   // the file's last 16 bytes
};

// Keeps `layout` for the file at `path` whose status is `st`. A status without an inode (a
// file not known) or a layout without its last block keeps nothing and forgets what was kept.
void RememberCountedLayout(const std::string& path, const struct stat& st, CCountedLayout layout);

// The layout kept for `path`, when the file open at `fd` with status `st` is the one it was
// taken from. False (and the layout forgotten) when it is not.
bool RecallCountedLayout(const std::string& path, int fd, const struct stat& st,
                         CCountedLayout& layout);

void ForgetCountedLayout(const std::string& path);

// Whether two statuses are of one file with the same bytes as far as its status tells: the same
// inode, size, modification and change times.
bool SameFileStatus(const struct stat& a, const struct stat& b);
