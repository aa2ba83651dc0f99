#pragma once
// Whether a folder or file can be trusted: that no other user could have put in it what this
// process reads, as ssh asks of its key folders. The runtime folder and the data folder are
// refused on these grounds, in the same words.
// Thread safety: pure functions.
#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Refusals of a path that is there (beside the errno values of looking at it).
constexpr int kPathNotOwned = -2;  // another user owns it
constexpr int kPathOpen = -3;      // its group or other users may write in it
constexpr int kPathVisible = -4;   // its group or other users may read or enter it

// Of the status `st` of a path: 0 when one of `owners` owns it and neither its group nor other
// users have any of the permission bits `refused` (of S_IRWXG | S_IRWXO); kPathNotOwned, else
// kPathOpen when a write bit is among those given, else kPathVisible.
int CheckOwnedStatus(const struct stat& st, std::initializer_list<uid_t> owners, mode_t refused);

// The sentence that refuses `path` for the result `rc` of CheckOwnedStatus (or an errno value),
// `what` naming it ("runtime folder", "data file"): "the data folder /d/ belongs to another
// user", "the data file /d/tasks.tsk may be written by other users; only its owner may write in
// it (chmod 600)". `folder`: the chmod it suggests is a folder's.
std::string OwnedPathProblem(std::string_view what, const std::string& path, int rc, bool folder);
