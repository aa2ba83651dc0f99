#pragma once
// Keeps two copies of the desktop program off one data folder: a copy holds an exclusive lock
// on the file "brisklyn.lock" in its data folder from start-up to exit (two users who both
// work in the shared folder, or two sessions of one user with different runtime folders). The
// kernel frees the lock when its holder ends, however it ends. The service, which is meant to
// share the data folder with the desktop program, never takes it.
// Thread safety: UI thread only.
#include <string>

#include "platform/RoleLock.h"

inline constexpr const char* kDataFolderLockName = "brisklyn.lock";

class CDataFolderLock {
  public:
    // Takes the lock of `dataFolder` (ending with '/'), giving up one held on another folder
    // only once the new one is held. kRoleTaken (also when it holds that folder already),
    // kRoleHeld when another process holds it, kRoleNoLockFile when the file cannot be made or
    // taken, with `problem` then saying which file and why (CRoleLock::TryTake).
    int Take(const std::string& dataFolder, std::string& problem);
    int Take(const std::string& dataFolder);
    void Release();
    const std::string& Folder() const { return folder_; }

  private:
    CRoleLock lock_;
    std::string folder_;  // the folder whose lock is held; "" when none
};

// True when another process holds the lock of `dataFolder` (ending with '/'). Makes no file.
bool IsDataFolderInUse(const std::string& dataFolder);

// The message of a copy that finds its data folder in use.
std::string DataFolderInUseText(const std::string& dataFolder);
