#pragma once
// Serialises the work of this process on one data file. The user interface, the log writer
// and task workers load, change and save the same files; each data-file function holds the
// lock of its file from its load to its save so that no change is lost between them.
// Thread safety: safe to share. The lock is recursive: a function holding it may call another
// that takes it again on the same thread. Locks of different paths are independent; two
// spellings of one path (relative, "..", doubled slashes) share one lock.
//
// A file that other processes change too (the task list of a data folder that the service,
// the desktop program and the commands share) is locked between processes as well: an flock on
// the file's path + ".lock", taken by the first lock of the path in this process that asks for
// it (HoldAcrossProcesses) and held until that lock is released.
#include <memory>
#include <string>

enum class DataFileReach {
    kThisProcess,   // only this process's threads are kept out
    kAllProcesses,  // every process that locks the file this way is kept out too
};

class CDataFileLock {
  public:
    // Waits for the lock of this process's threads. The lock between processes that
    // kAllProcesses asks for comes with HoldAcrossProcesses.
    explicit CDataFileLock(const std::string& path,
                           DataFileReach reach = DataFileReach::kThisProcess);
    ~CDataFileLock();
    CDataFileLock(const CDataFileLock&) = delete;
    CDataFileLock& operator=(const CDataFileLock&) = delete;

    // Takes the lock between processes when it was asked for and this process does not hold it
    // yet, waiting a few seconds at most for another process that holds the file (each holds
    // it for one load and save). Its lock file lives beside the file: a writer that has to make
    // the file's folder calls this once the folder is there. False only when it was asked for
    // and could not be had (its lock file cannot be made, or another process held it all
    // along): the caller must neither read for an update nor write.
    bool HoldAcrossProcesses();

    struct Entry;

  private:
    std::string key_;      // fixed after construction
    Entry* entry_;         // fixed after construction; owned by the table of locks
    DataFileReach reach_;  // fixed after construction
    bool ownsProcessLock_ = false;
};
