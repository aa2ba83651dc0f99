/*
 * Replays the row changes of one statement and works out, per table, which images still stand at
 * its end. Written, Updated and Deleted append images and switch off the live flag of those they
 * replace; nothing is erased, because the indexes hold positions in those vectors. Left then
 * copies out the images still live. Changes must arrive in log order, since each is matched
 * against what the earlier ones left.
 */
#include "engine/binlog/BinlogStatementRows.h"

#include <algorithm>

namespace {

// `image` with the columns of `over` set to its values (columns added where missing).
CRowImage Overlay(const CRowImage& image, const CRowImage& over) {
    // Merges two ascending column lists, so the result ascends too, as ProjectRowImage needs.
    // Columns {0, 2} overlaid with {1, 2} give {0, 1, 2}, with 0 from `image` and 1 and 2 from
    // `over`.
    CRowImage out;
    size_t i = 0, k = 0;
    while (i < image.Columns.size() || k < over.Columns.size()) {
        if (k == over.Columns.size() ||
            (i < image.Columns.size() && image.Columns[i] < over.Columns[k])) {
            out.Columns.push_back(image.Columns[i]);
            out.Values.push_back(image.Values[i++]);
            continue;
        }
        // Both hold this column: the value in `image` is passed over, or the column would appear
        // twice.
        if (i < image.Columns.size() && image.Columns[i] == over.Columns[k])
            ++i;
        out.Columns.push_back(over.Columns[k]);
        out.Values.push_back(over.Values[k++]);
    }
    return out;
}

}  // namespace

bool ProjectRowImage(const CRowImage& image, const std::vector<uint32_t>& columns,
                     std::string& key) {
    key.clear();
    size_t i = 0;
    for (uint32_t column : columns) {
        // The position in `image` only moves forward, so `columns` must ascend as well: asked for
        // {2, 1}, an image holding both would fail at 1.
        while (i < image.Columns.size() && image.Columns[i] < column)
            ++i;
        if (i == image.Columns.size() || image.Columns[i] != column)
            return false;
        // A literal never holds a NUL byte (texts are hexadecimal): it ends each value.
        key += image.Values[i];
        key += '\0';
    }
    return true;
}

CStatementRows::CTableRows& CStatementRows::Table(const std::string& database,
                                                  const std::string& table) {
    // The map keeps a position rather than a pointer, since tables_ may move its elements when it
    // grows. For the same reason the returned reference holds only until another table is added.
    auto [it, added] = byName_.try_emplace({database, table}, tables_.size());
    if (added) {
        tables_.emplace_back();
        tables_.back().Database = database;
        tables_.back().Name = table;
    }
    return tables_[it->second];
}

long CStatementRows::FindPresent(CTableRows& t, const CRowImage& before) {
    // The first search on a set of columns indexes the images already present; from then on
    // AddPresent keeps that index up to date.
    auto [index, added] = t.PresentBy.try_emplace(before.Columns);
    std::string key;
    if (added) {
        for (size_t i = 0; i < t.Present.size(); ++i) {
            if (t.PresentLive[i] && ProjectRowImage(t.Present[i], before.Columns, key))
                index->second.emplace(key, i);
        }
    }
    ProjectRowImage(before, before.Columns, key);
    auto [first, last] = index->second.equal_range(key);
    long found = -1;
    for (auto it = first; it != last; ++it) {
        // Dead images stay in the index, so each hit is checked. Positions follow log order, so
        // the highest live one is the latest.
        if (t.PresentLive[it->second])
            found = std::max(found, static_cast<long>(it->second));
    }
    return found;
}

void CStatementRows::AddPresent(CTableRows& t, CRowImage row) {
    // A row deleted and then written again is no longer absent, so its deletion is withdrawn
    // first.
    ForgetAbsent(t, row);
    const size_t i = t.Present.size();
    std::string key;
    for (auto& [columns, index] : t.PresentBy) {
        if (ProjectRowImage(row, columns, key))
            index.emplace(key, i);
    }
    t.Present.push_back(std::move(row));
    t.PresentLive.push_back(true);
}

void CStatementRows::RemovePresent(CTableRows& t, size_t i) {
    t.PresentLive[i] = false;
}

void CStatementRows::ForgetAbsent(CTableRows& t, const CRowImage& row) {
    std::string key;
    // One present row cancels one deletion: of two identical rows deleted and one written back,
    // one stays absent.
    for (auto& [columns, index] : t.AbsentBy) {
        if (!ProjectRowImage(row, columns, key))
            continue;
        auto [first, last] = index.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (t.AbsentLive[it->second]) {
                t.AbsentLive[it->second] = false;  // one deleted row is there again
                return;
            }
        }
    }
}

void CStatementRows::Written(const std::string& database, const std::string& table, CRowImage row) {
    AddPresent(Table(database, table), std::move(row));
}

void CStatementRows::Updated(const std::string& database, const std::string& table,
                             const CRowImage& before, const CRowImage& after) {
    CTableRows& t = Table(database, table);
    // With minimal images, a stored {0: 1, 1: 5}, a before image {0: 1} and an after image {1: 6}
    // leave {0: 1, 1: 6}: column 0 finds the row and column 1 takes the new value.
    const long i = FindPresent(t, before);
    // A row the statement wrote or changed before: its last image changes again; else a row
    // that was there before the statement, as its before image gives it.
    CRowImage left =
        i >= 0 ? Overlay(Overlay(t.Present[i], before), after) : Overlay(before, after);
    if (i >= 0)
        RemovePresent(t, static_cast<size_t>(i));
    // This may also cancel a deletion, when the update gives a row the values of one deleted
    // earlier.
    AddPresent(t, std::move(left));
}

void CStatementRows::Deleted(const std::string& database, const std::string& table, CRowImage row) {
    CTableRows& t = Table(database, table);
    // The row is recorded as absent whether or not a present image matched, so a row both written
    // and deleted by the statement ends up in Absent alone.
    if (const long i = FindPresent(t, row); i >= 0)
        RemovePresent(t, static_cast<size_t>(i));
    std::string key;
    ProjectRowImage(row, row.Columns, key);
    t.AbsentBy[row.Columns].emplace(key, t.Absent.size());
    t.Absent.push_back(std::move(row));
    t.AbsentLive.push_back(true);
}

// Images come out in the order they were recorded; an updated row stands at the place of its last
// update, because Updated appends a new image.
std::vector<CStatementRows::CTable> CStatementRows::Left() const {
    std::vector<CTable> out;
    for (const CTableRows& t : tables_) {
        CTable table{t.Database, t.Name, {}, {}};
        for (size_t i = 0; i < t.Present.size(); ++i) {
            if (t.PresentLive[i])
                table.Present.push_back(t.Present[i]);
        }
        for (size_t i = 0; i < t.Absent.size(); ++i) {
            if (t.AbsentLive[i])
                table.Absent.push_back(t.Absent[i]);
        }
        out.push_back(std::move(table));
    }
    return out;
}
