#pragma once
// g_SavedConnections: the saved connections in the order the connections file lists them.
// Thread safety: safe to share; every member takes mutex_, readers get a copy.
#include <mutex>
#include <vector>

#include "model/ConnectionRecords.h"

class CSavedConnectionList {
public:
    // A copy of the list as it stands.
    std::vector<CConnectionRecord> Snapshot() const;
    // Replaces the whole list (the connections file reader, the connection manager's OK).
    void Assign(std::vector<CConnectionRecord> records);
    void Append(const CConnectionRecord& record);
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::vector<CConnectionRecord> records_;  // guarded by mutex_
};

extern CSavedConnectionList g_SavedConnections;
