/*
 * Goes through the log index under its lock and removes each entry's first run log until one young
 * enough comes up. OldestRunTime remembers that log's time, so a later run can pass over the entry
 * without reading its files.
 */
#include "app/panes/RunLogHousekeeping.h"

#include "datafiles/DataValues.h"
#include "datafiles/LogIndexTable.h"
#include "model/TaskItemList.h"

namespace {
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSpan = int64_t(1) << 32;
}  // namespace

int64_t RunTimeNear(const std::string& runTime, int64_t now) {
    const auto low = static_cast<uint32_t>(ParseInt64Value(runTime));
    // Clears the low 32 bits of now. With now at 4294967306 and a low part of 4294967290, the
    // first guess is 8589934586; one span less is 4294967290, only 16 away, and wins.
    const int64_t base = now - static_cast<int64_t>(static_cast<uint32_t>(now));
    int64_t best = base + low;
    for (const int64_t candidate : {best - kSpan, best + kSpan}) {
        if ((candidate > now ? candidate - now : now - candidate) <
            (best > now ? best - now : now - best))
            best = candidate;
    }
    return best;
}

int PurgeExpiredRunLogs(int64_t now, int32_t days, CTaskItemList& list) {
    if (days < 1)
        return 0;
    const int64_t today = now / kSecondsPerDay;
    int deleted = 0;
    auto hold = g_LogIndexTable.Hold();
    for (const CLogIndexEntry& snapshot : g_LogIndexTable.Snapshot()) {
        const int32_t key = snapshot.LogKey;
        CLogIndexEntry entry = snapshot;
        // Zero forces a look at the files. With 30 days and an oldest log from day 100, the entry
        // is skipped until day 130.
        if (entry.OldestRunTime != 0 && today < entry.OldestRunTime / kSecondsPerDay + days)
            continue;
        CLogFileItem first;
        while (ReadFirstLogFile(entry, first) == 0) {
            const int64_t runTime = RunTimeNear(first.Run_Time, now);
            if (now - runTime <= int64_t(days) * kSecondsPerDay) {
                g_LogIndexTable.WithEntry(key,
                                          [&](CLogIndexEntry& e) { e.OldestRunTime = runTime; });
                break;
            }
            DeleteRunLogFile(first.Tail_Path);
            // Without this break, an item that cannot be removed would be read as the first one
            // again, without end.
            if (RemoveFirstLogFile(entry) != 0)
                break;
            ++deleted;
            if (CountLogFiles(entry) < 1) {
                g_LogIndexTable.WithEntry(key, [](CLogIndexEntry& e) {
                    e.RunLogName.clear();
                    e.Records.clear();
                    e.OldestRunTime = 0;
                });
                for (const CTaskItemList::ItemPtr& item : list.Items()) {
                    if (item->LogKey.load() == key)
                        item->WithTask([](CTaskRecord& t) { t.LogFileName.clear(); });
                }
                break;
            }
        }
    }
    return deleted;
}
