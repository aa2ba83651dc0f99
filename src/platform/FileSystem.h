#pragma once
// Whole-file reading and folder-tree removal on POSIX file descriptors.
// Thread safety: safe to call from any thread; concurrent changes to the same files are the
// callers' business.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// Opens the regular file at `path` to be read, without waiting on a pipe or device put in its
// place. 0 with `fd` open (the caller closes it) and `st` its status; else the errno value of
// the failed step (EINVAL for a path that is not a regular file), with nothing left open.
int OpenRegularFileToRead(const std::string& path, int& fd, struct stat& st);

// Opens the regular file `relative` below the folder `folder` to be read as
// OpenRegularFileToRead does, following no symbolic link below `folder`: each folder on the
// way is opened from the one before it (openat, O_NOFOLLOW), and the file itself so. The same
// results; ELOOP when a name on the way is a link; EINVAL for "..".
int OpenRegularFileBeneath(const std::string& folder, const std::string& relative, int& fd,
                           struct stat& st);

// Reads the whole file from its start (the descriptor's position is not used nor moved).
// 0 with the bytes, or -1 with `bytes` emptied when a read fails.
int ReadWholeFile(int fd, std::string& bytes);

// Removes the folder `path` and everything below it. Symbolic links are removed as links and
// never followed: a link to a folder elsewhere leaves that folder and its content untouched;
// when `path` itself is a link, nothing is removed. Entries that cannot be removed are
// skipped. Returns 1 when the folder itself was removed, else 0 (also for a missing folder,
// "" and "/", which it refuses).
int RemoveFolderTree(const std::string& path);

// Adds the names of the entries of the open folder `dirFd` (without "." and "..") to `names`;
// the descriptor stays open and its position is not used. False when it cannot be listed.
bool ListFolderEntries(int dirFd, std::vector<std::string>& names);

// Removes the entry `name` of the open folder `dirFd` as RemoveFolderTree removes a folder
// (a link is removed as a link, never followed). 1 when it is gone, else 0.
int RemoveEntryAt(int dirFd, const std::string& name);

// The bytes that may still be written on the file system of `folder` by a process that is not
// root (root's reserve is left alone). 0 with `bytes` set; the errno value when it cannot be
// told.
int FreeBytesOf(const std::string& folder, uint64_t& bytes);
