#pragma once
// Creating a folder with its missing parents. Thread safety: pure function.
#include <sys/types.h>
#include <string>

// Creates `path` and every missing folder above it, each new one with `mode` (owner only by
// default) whatever the umask; in a folder its group shares, for that group too
// (SharedFolderMode.h). A folder that already exists is success and keeps its mode. 0 on
// success, otherwise the errno value of the first step that failed (always above 0).
int CreateFolderTree(const std::string& path, mode_t mode = 0700);
