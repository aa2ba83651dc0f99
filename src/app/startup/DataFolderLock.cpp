/*
 * Takes, gives up and tests the lock that marks a data folder as in use. Take keeps lock_ and
 * folder_ in step, while IsDataFolderInUse probes the same file through a descriptor of its own.
 */
#include "app/startup/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

int CDataFolderLock::Take(const std::string& dataFolder) {
    std::string problem;
    return Take(dataFolder, problem);
}

int CDataFolderLock::Take(const std::string& dataFolder, std::string& problem) {
    problem.clear();
    if (lock_.Held() && folder_ == dataFolder)
        return kRoleTaken;
    // The new lock is won in a local first, so a failed try leaves the old lock and folder_ as
    // they were.
    CRoleLock next;
    const int rc = next.TryTake(dataFolder + kDataFolderLockName, problem);
    if (rc != kRoleTaken)
        return rc;
    lock_.Release();
    lock_ = std::move(next);
    folder_ = dataFolder;
    return kRoleTaken;
}

void CDataFolderLock::Release() {
    lock_.Release();
    folder_.clear();
}

bool IsDataFolderInUse(const std::string& dataFolder) {
    const CFileHandle file(
        ::open((dataFolder + kDataFolderLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.IsOpen())
        return false;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(file.Get(), LOCK_UN);
        return false;
    }
    // Only a conflicting lock counts as in use; any other flock error gives false.
    return errno == EWOULDBLOCK;
}

std::string DataFolderInUseText(const std::string& dataFolder) {
    return "Another copy of Brisklyn is using the data folder \"" + dataFolder +
           "\". Only one copy at a time may work in a data folder.";
}
