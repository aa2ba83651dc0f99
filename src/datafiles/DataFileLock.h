#pragma once
// Serialises the work of this process on one data file. The user interface, the log writer
// and task workers load, change and save the same files; each data-file function holds the
// lock of its file from its load to its save so that no change is lost between them.
// Thread safety: safe to share. The lock is recursive: a function holding it may call another
// that takes it again on the same thread. Locks of different paths are independent; two
// spellings of one path (relative, "..", doubled slashes) share one lock.
#include <memory>
#include <string>

class CDataFileLock {
  public:
    explicit CDataFileLock(const std::string& path);
    ~CDataFileLock();
    CDataFileLock(const CDataFileLock&) = delete;
    CDataFileLock& operator=(const CDataFileLock&) = delete;

    struct Entry;

  private:
    std::string key_;  // fixed after construction
    Entry* entry_;     // fixed after construction; owned by the table of locks
};
