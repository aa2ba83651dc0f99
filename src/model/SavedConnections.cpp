/*
 * Keeps an ordered vector of connection records behind one mutex and hands out copies, so a change
 * goes back by index through Replace. Append and Assign store IDs as given; AppendLoaded settles
 * those of a loaded batch, sharing FreeIdAbove with NextId. The mutex is not recursive, so no
 * method here calls another that locks.
 */
#include "model/SavedConnections.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

CSavedConnectionList g_SavedConnections;

namespace {

// 1 + the highest of `held`, or the smallest free value when the highest is INT32_MAX.
int32_t FreeIdAbove(const std::set<int32_t>& held) {
    if (held.empty())
        return 0;
    if (*held.rbegin() < INT32_MAX)
        return *held.rbegin() + 1;
    // Needs `held` free of negatives: {0, 1, 3, INT32_MAX} counts up to 2, meets 3 and stops,
    // giving 2.
    int32_t candidate = 0;
    for (const int32_t id : held) {
        if (id != candidate)
            break;
        ++candidate;
    }
    return candidate;
}

}  // namespace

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

void CSavedConnectionList::AppendLoaded(std::vector<CConnectionRecord> records) {
    std::lock_guard lock(mutex_);
    std::set<int32_t> held;
    for (const CConnectionRecord& r : records_) {
        if (r.ID >= 0)
            held.insert(r.ID);
    }
    // Two passes, so that a fresh ID cannot take one a later record brings along. With 0 and 1 in
    // the list and 1, -1, 2 loaded, the 2 is kept first and the others become 3 and 4.
    std::vector<bool> keeps(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        keeps[i] = records[i].ID >= 0 && held.insert(records[i].ID).second;
    for (size_t i = 0; i < records.size(); ++i) {
        if (keeps[i])
            continue;
        records[i].ID = FreeIdAbove(held);
        held.insert(records[i].ID);
    }
    for (CConnectionRecord& r : records)
        records_.push_back(std::move(r));
}

// Reserves nothing: a second call before the record is appended returns the same ID.
int32_t CSavedConnectionList::NextId() const {
    std::lock_guard lock(mutex_);
    std::set<int32_t> held;
    for (const CConnectionRecord& r : records_) {
        if (r.ID >= 0)
            held.insert(r.ID);
    }
    return FreeIdAbove(held);
}

int32_t CSavedConnectionList::NextOrder() const {
    std::lock_guard lock(mutex_);
    // Starting at -1 makes an empty list, or one with only negative orders, give 0.
    int32_t highest = -1;
    for (const CConnectionRecord& r : records_)
        highest = std::max(highest, r.Order);
    // Stays at INT32_MAX, since adding 1 would overflow.
    return highest < INT32_MAX ? highest + 1 : INT32_MAX;
}

bool CSavedConnectionList::At(size_t index, CConnectionRecord& record) const {
    std::lock_guard lock(mutex_);
    if (index >= records_.size())
        return false;
    record = records_[index];
    return true;
}

bool CSavedConnectionList::Replace(size_t index, const CConnectionRecord& record) {
    std::lock_guard lock(mutex_);
    if (index >= records_.size())
        return false;
    records_[index] = record;
    return true;
}

bool CSavedConnectionList::Swap(size_t a, size_t b) {
    std::lock_guard lock(mutex_);
    if (a >= records_.size() || b >= records_.size())
        return false;
    std::swap(records_[a], records_[b]);
    return true;
}

bool CSavedConnectionList::EraseAt(size_t index) {
    std::lock_guard lock(mutex_);
    if (index >= records_.size())
        return false;
    // Later records move down one place, so indexes past this one change meaning.
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}
