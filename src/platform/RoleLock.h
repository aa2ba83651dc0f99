#pragma once
// A role token that one process at a time holds: an exclusive flock on a lock file. The
// kernel frees it when its holder closes the file or dies, however it dies, so a killed holder
// never blocks the next one. Locks are per open file: a second CRoleLock in the same process
// does not get a token the first one holds.
// Thread safety: one thread at a time per object.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/LocalSocket.h"

// TryTake results.
enum RoleLockResult : int {
    kRoleTaken = 1,        // this object holds the token
    kRoleHeld = 0,         // another holder has it
    kRoleNoLockFile = -1,  // the lock file can neither be opened nor created
};

// The mode of a lock file at `path`: 0600, and 0660 in a folder its group shares.
mode_t LockFileModeAt(const std::string& path);

// The sentence that refuses the lock file `path` for `rc`: kPathLink (or ELOOP), kPathNotRegular
// (or EISDIR, ENXIO), EACCES (in a folder its group shares: "... may be opened by its owner
// (alice) alone; the members of the group that shares its folder must open it too (chmod
// 660)"), or another errno value; in the words of OwnedPathProblem.
std::string LockFileProblem(const std::string& path, int rc);

class CRoleLock {
  public:
    // Takes the token of the lock file at `path` (created for its owner alone, 0600, when
    // missing, and for its group too in a folder that group shares (SharedFolderMode.h); one of
    // this user whose mode is another is made so) without waiting and without following a
    // link. kRoleTaken (also when this object holds it already), kRoleHeld or kRoleNoLockFile,
    // with `problem` then the sentence that says which file and why (LockFileProblem): it
    // cannot be made or opened, it is a link, it is not a regular file.
    int TryTake(const std::string& path, std::string& problem);
    int TryTake(const std::string& path);
    // TryTake again and again until the token is taken or `bound` has passed (for tokens that
    // are held only for a moment). kRoleTaken, kRoleHeld (held all along) or kRoleNoLockFile.
    int TakeWithin(const std::string& path, std::chrono::milliseconds bound);
    // Gives the token back; nothing when not held.
    void Release();
    bool Held() const { return file_.IsOpen(); }
    // The lock file while the token is held (-1 otherwise), e.g. to say who holds it.
    int Descriptor() const { return file_.Get(); }

  private:
    CFileHandle file_;  // open while the token is held
};
