#pragma once
// g_SavedConnections: the saved connections in the order the connections file lists them (the
// order the connection manager shows). Their IDs are unique and not negative: the list hands
// out new ones (NextId) and renumbers loaded records that lack a usable one (AppendLoaded).
// Thread safety: safe to share; every member takes mutex_, readers get a copy.
#include <cstddef>
#include <cstdint>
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

    // Appends records read from a file: each keeps its ID when that is not negative and not
    // held yet (by the list or by an earlier record of `records`); the others get fresh IDs
    // from NextId, in order, after the kept ones are counted.
    void AppendLoaded(std::vector<CConnectionRecord> records);
    // An ID no record holds: 1 + the highest ID held (0 for an empty list), or the smallest
    // free one when the highest is INT32_MAX.
    int32_t NextId() const;
    // 1 + the highest Order held (0 for an empty list): a number no record uses.
    int32_t NextOrder() const;

    // The record at `index`; false (nothing copied) when there is none.
    bool At(size_t index, CConnectionRecord& record) const;
    // Replaces the record at `index`; false when there is none.
    bool Replace(size_t index, const CConnectionRecord& record);
    // Exchanges the records at a and b; false when either is missing.
    bool Swap(size_t a, size_t b);
    // Removes the record at `index`; false when there is none.
    bool EraseAt(size_t index);

  private:
    mutable std::mutex mutex_;
    std::vector<CConnectionRecord> records_;  // guarded by mutex_
};

extern CSavedConnectionList g_SavedConnections;
