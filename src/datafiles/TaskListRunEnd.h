#pragma once
// How a run ended, stored in its task's element of the task list (TaskListFile.h) without
// loading the file's tree.
//
// A task that names every table of a large database makes the task list large (some 4 MB and
// 75,000 elements at 15,000 tables), and each run's end changes two keys of it. Loading the
// tree, changing it and saving it made the end of every run the largest need of memory of the
// run. The file is one encrypted document, so it is rewritten whole, but as a stream: its
// plain text is read piece by piece, each line checked to stand exactly as the printer writes
// it, copied to a new file beside it, the task's "RunTime" group printed anew in its place;
// the new file then replaces the old one atomically. Memory is a few pieces and the largest
// single text of the file; the old file stays as it was until the new one is complete.
//
// Only a file whose plain text is exactly what the printer makes of it is rewritten so (the
// standard declaration, the root "TaskLists" with children, every element on its own lines
// with its indentation, ASCII tags, every text as the printer escapes it), so the bytes written
// are the ones loading, changing and saving the tree writes. Anything else (a file of another
// writer, a damaged one, one without the task) is left to the loading writer.
//
// Thread safety: safe to call from any thread; the caller holds the file's data-file lock.
#include <cstdint>
#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/TaskListRewrite.h"

inline constexpr const char* kRunTimeGroup = "RunTime";
inline constexpr const char* kLastRunTimeKey = "LastRunTime";
inline constexpr const char* kLastRunResultKey = "LastRunResult";

// Sets LastRunTime and LastRunResult under the cursor (the task's "RunTime" group), as the
// task list keeps how a run ended; both the loading writer and the stream change the group so.
void SetRunEndKeys(CDataDocument& doc, int64_t lastRunTime, int32_t lastRunResult);

// Stores the run's end in the first element "Task<taskId>" of the task list at `path`, as
// SaveLastRun's loading writer does: its first "RunTime" child (appended as its last child when
// it has none) gets the two keys. The caller holds the file's lock (between processes too
// where the file is shared).
TaskListRewrite StreamLastRun(const std::string& path, int32_t taskId, int64_t lastRunTime,
                              int32_t lastRunResult);
