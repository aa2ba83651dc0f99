#pragma once
// Whether a folder or file can be trusted: that no other user could have put in it what this
// process reads, as ssh asks of its key folders and of every folder above them. The runtime
// folder and the data folder are refused on these grounds, in the same words.
// Thread safety: pure functions.
#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Refusals of a path that is there (beside the errno values of looking at it).
constexpr int kPathNotOwned = -2;    // another user owns it
constexpr int kPathOpen = -3;        // its group or other users may write in it
constexpr int kPathVisible = -4;     // its group or other users may read or enter it
constexpr int kPathLink = -5;        // a symbolic link where no link is followed
constexpr int kPathNotRegular = -6;  // something else than a regular file where one must be

// Whose changes a process takes: its own user's and root's, and in a folder shared by a group
// (SharedFolderMode.h), those of that group's members, of whom the process's user is one.
struct CPathTrust {
    static constexpr gid_t kNoGroup = static_cast<gid_t>(-1);
    uid_t User = 0;          // the process's user
    gid_t Group = kNoGroup;  // the group that shares the folder, or kNoGroup
};

// A path's group counts as its owner alone where it is the owner's private group, the group of
// that one user (IsPrivateGroupOf, UserGroups.h), as Debian's ssh counts it: a folder that a
// user of umask 002 made (drwxrwxr-x alice:alice) may be written by alice alone, until another
// user joins the group alice.
//
// Of the status `st` of a path: 0 when one of `owners` owns it and neither its group (unless
// private to its owner) nor other users have any of the permission bits `refused` (of
// S_IRWXG | S_IRWXO); kPathNotOwned, else kPathOpen when a write bit is among those given, else
// kPathVisible.
int CheckOwnedStatus(const struct stat& st, std::initializer_list<uid_t> owners, mode_t refused);

// Of the status `st` of a path, under `trust`: 0 when it belongs to the user or root, or lies
// in the group trust.Group, and nobody outside those may write in it, nor have any of the
// permission bits `refusedRead` (of S_IRWXG | S_IRWXO; the group's count only outside
// trust.Group); else kPathNotOwned, kPathOpen or kPathVisible, in that order.
int CheckTrustedStatus(const struct stat& st, const CPathTrust& trust, mode_t refusedRead = 0);

// Resolves the path `path` name by name from "/" as the system would, without trusting a folder
// or link on the way that another user could change: every folder it passes through before
// its last name must pass CheckTrustedStatus (one that others may write in only when it is
// sticky, as /tmp is), and every symbolic link it follows must belong to the user or root (or
// lie in trust.Group). A relative path is taken from the working folder. 0 with `real` the
// absolute path without links, "." or ".." (from the first name that is not there on, the
// names as given); else kPathNotOwned, kPathOpen or an errno value, with `refused` naming the
// folder or link refused. The last name itself is left to the caller's own rule.
int ResolveTrustedPath(const std::string& path, const CPathTrust& trust, std::string& real,
                       std::string& refused);

// What a refused path is, for the sentence that refuses it.
enum class OwnedPathKind : int {
    kFile,          // a file of its owner alone
    kFolder,        // a folder of its owner alone
    kSharedFile,    // a file of a folder shared by its group
    kSharedFolder,  // a folder shared by its group
    kAbove,         // a folder or link above the folder in use
};

// The sentence that refuses `path` for the result `rc` of CheckTrustedStatus (or an errno value),
// `what` naming it ("runtime folder", "data file"): "the data folder /d/ belongs to another
// user", "the data file /d/tasks.tsk may be written by other users (the members of the group
// staff: bob); only its owner may write in it (chmod 600)" (who else may write looked up at
// `path`). `kind` chooses the chmod it suggests.
std::string OwnedPathProblem(std::string_view what, const std::string& path, int rc,
                             OwnedPathKind kind);

// The sentence that refuses the folder or link `refused` above `folder` (ResolveTrustedPath),
// `what` naming `folder` ("data folder"): "the folder /srv/ above the data folder /srv/d/ may
// be written by other users (every user); only its owner may write in it (chmod go-w, or chmod
// +t)". A folder its group shares (SharedFolderMode.h) is never told to end its sharing (go-w):
// one others outside the group may write is told "chmod 2770, which keeps it shared"; one only
// its group may write is said to be shared by that group ("2770, a mode it keeps").
std::string PathAboveProblem(std::string_view what, const std::string& folder,
                             const std::string& refused, int rc);

// Whether the folder `folder` (there or yet to be made) may be trusted under `trust` with what
// a process writes there and later reads back: every folder and link on the way to it as
// ResolveTrustedPath checks them (sticky folders accepted), and the folder itself, when it is
// there, as CheckTrustedStatus checks it (sticky or not: anyone who may write in it may put
// files beside this process's). 0 when it may; else kPathNotOwned, kPathOpen, ENOTDIR or
// another errno value, with `problem` the sentence, `what` naming the folder ("output
// folder"). A folder that is not there is 0: it is made below folders that passed.
int CheckTrustedFolder(std::string_view what, const std::string& folder, const CPathTrust& trust,
                       std::string& problem);

// True when the process's user is a member of the group `gid` (its own or a supplementary one).
bool IsMemberOfGroup(gid_t gid);
