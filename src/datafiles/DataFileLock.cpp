#include "datafiles/DataFileLock.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/RoleLock.h"

struct CDataFileLock::Entry {
    std::recursive_mutex mutex;
    int users = 0;  // guarded by the table's mutex
    // The lock between processes, while some lock of this path in this process holds it.
    // Guarded by mutex.
    CRoleLock processLock;
};

namespace {

// Another process holds a data file for one load and save; one that holds it longer is stuck.
constexpr std::chrono::seconds kProcessLockWait{30};

// The table of locks in use; an entry lives while some CDataFileLock refers to it.
struct LockTable {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<CDataFileLock::Entry>> entries;  // guarded by mutex
};

LockTable& Table() {
    static LockTable table;
    return table;
}

std::string KeyOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        p = path;
    return p.lexically_normal().string();
}

}  // namespace

CDataFileLock::CDataFileLock(const std::string& path, DataFileReach reach)
    : key_(KeyOf(path)), reach_(reach) {
    LockTable& table = Table();
    {
        std::lock_guard guard(table.mutex);
        auto& slot = table.entries[key_];
        if (!slot)
            slot = std::make_unique<Entry>();
        ++slot->users;
        entry_ = slot.get();
    }
    entry_->mutex.lock();
}

bool CDataFileLock::HoldAcrossProcesses() {
    if (reach_ == DataFileReach::kThisProcess || entry_->processLock.Held())
        return true;
    ownsProcessLock_ =
        entry_->processLock.TakeWithin(key_ + ".lock", kProcessLockWait) == kRoleTaken;
    return ownsProcessLock_;
}

CDataFileLock::~CDataFileLock() {
    if (ownsProcessLock_)
        entry_->processLock.Release();
    entry_->mutex.unlock();
    LockTable& table = Table();
    std::lock_guard guard(table.mutex);
    if (--entry_->users == 0)
        table.entries.erase(key_);
}
