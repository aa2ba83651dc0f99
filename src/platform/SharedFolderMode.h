#pragma once
// A folder shared by its group: its setgid bit makes what is made in it take the folder's
// group, and that group may write in it. What a process makes in such a folder is made for the
// group as well, whatever the umask: the group gets the owner's permission bits, and a folder
// keeps the setgid bit, so that what one member makes every other member can read, change and
// remove. Everywhere else a new file or folder gets the mode its maker asks for.
// Thread safety: pure functions.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// True when the folder of status `st` is shared by its group (setgid, group may write and
// enter).
bool IsGroupSharedFolder(const struct stat& st);

// The mode for a new file (or, `folder`, a new folder) asked for as `mode` in the folder of
// status `parent`: `mode`, with the group given the owner's bits (and a folder the setgid bit)
// where `parent` is shared by its group.
mode_t ModeMadeIn(const struct stat& parent, mode_t mode, bool folder);

// The same for a new file or folder at `path`, its folder looked up (`mode` when it cannot be).
mode_t ModeMadeAt(const std::string& path, mode_t mode, bool folder);
