#pragma once
// A role token that one process at a time holds: an exclusive flock on a lock file. The
// kernel frees it when its holder closes the file or dies, however it dies, so a killed holder
// never blocks the next one. Locks are per open file: a second CRoleLock in the same process
// does not get a token the first one holds.
// Thread safety: one thread at a time per object.
#include <chrono>
#include <string>

#include "platform/LocalSocket.h"

// TryTake results.
enum RoleLockResult : int {
    kRoleTaken = 1,        // this object holds the token
    kRoleHeld = 0,         // another holder has it
    kRoleNoLockFile = -1,  // the lock file can neither be opened nor created
};

class CRoleLock {
  public:
    // Takes the token of the lock file at `path` (created for its owner alone, 0600, when
    // missing, and for its group too in a folder that group shares (SharedFolderMode.h); one of
    // this user that others could open is made so) without waiting.
    // kRoleTaken (also when this object holds it already), kRoleHeld or kRoleNoLockFile.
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
