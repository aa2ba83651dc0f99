#pragma once
// The daily deletion of expired run logs (the options' DeleteLogMethod 1): every task's run
// logs older than DeleteLogNumberByDays days go, oldest first.
// Thread safety: safe on any thread (holds g_LogIndexTable's lock while it works).
#include <cstdint>
#include <string>

class CTaskItemList;

// The creation time that a stored Run_Time (the low 32 bits, "%d") stands for: the time with
// those low 32 bits nearest to `now`, so run logs made after January 2038 keep their dates.
int64_t RunTimeNear(const std::string& runTime, int64_t now);

// For each entry of g_LogIndexTable, deletes its run logs (file and index item) made more than
// `days` days before `now`, oldest first, and sets the entry's OldestRunTime to the first one
// kept. An entry left without run logs loses its current run log and records, and the task of
// `list` with the entry's key its LogFileName. Nothing happens when `days` is below 1 (an
// edited options file). The number of run logs deleted.
int PurgeExpiredRunLogs(int64_t now, int32_t days, CTaskItemList& list);
