#include "model/SavedConnections.h"

CSavedConnectionList g_SavedConnections;

std::vector<CConnectionRecord> CSavedConnectionList::Snapshot() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void CSavedConnectionList::Assign(std::vector<CConnectionRecord> records) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
}

void CSavedConnectionList::Append(const CConnectionRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

void CSavedConnectionList::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

size_t CSavedConnectionList::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}
