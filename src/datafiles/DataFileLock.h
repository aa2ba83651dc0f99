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
// the file's path + ".lock", taken by the outermost lock of the path in this process and held
// until it is released.
#include <memory>
#include <string>

enum class DataFileReach {
    kThisProcess,   // only this process's threads are kept out
    kAllProcesses,  // every process that locks the file this way is kept out too
};

class CDataFileLock {
  public:
    // Waits for the lock. With kAllProcesses, waits at most a few seconds for another process
    // that holds the file (each holds it for one load and save); Held() tells whether it came.
    explicit CDataFileLock(const std::string& path,
                           DataFileReach reach = DataFileReach::kThisProcess);
    ~CDataFileLock();
    CDataFileLock(const CDataFileLock&) = delete;
    CDataFileLock& operator=(const CDataFileLock&) = delete;

    // False only when the lock between processes was asked for and could not be had (its lock
    // file cannot be made, or another process held it all along): the caller must not write.
    bool Held() const { return held_; }

    struct Entry;

  private:
    std::string key_;  // fixed after construction
    Entry* entry_;     // fixed after construction; owned by the table of locks
    bool ownsProcessLock_ = false;
    bool held_ = true;
};
