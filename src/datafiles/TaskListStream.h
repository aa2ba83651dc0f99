#pragma once
// The task list read without its tree (TaskListFile.h's LoadTaskList).
//
// A task that names every table of a large database makes the task list large (some 4 MB of
// text at 15,000 tables), and every process loads it at its start: the decrypted text, its
// parsed tree and the records held at once grew by kilobytes per table. Read as a stream, the
// file is decrypted a piece at a time and each task element is read straight into its record
// (CElementStreamReader), so the load needs the records, a piece and a line.
//
// Only a file whose plain text is laid out as the printer writes it is read so, with its root
// "TaskLists" and "Count" its first child; anything else (another writer's file, a damaged or
// cut one, another password, a list whose items come before their count) is left to the
// tree's reader. For every file read so the tasks are those the tree's reader gives.
// Thread safety: safe to call from any thread.
#include <string>
#include <vector>

#include "model/TaskRecord.h"

enum class TaskListStreamLoad : int {
    kRead = 0,         // `tasks` holds every task of the file
    kShort = -1,       // Total counts more elements than the file holds: `tasks` holds those
                       // read, as the tree's reader leaves them
    kNotStreamed = 1,  // the file is in no form the stream reads: `tasks` is empty
};

// Empties `tasks`, then reads the task elements at positions 1 to Total of the file at `path`
// in file order, each into a fresh record, under the file's lock.
TaskListStreamLoad StreamTaskList(const std::string& path, std::vector<CTaskRecord>& tasks);

// The task list's count, as ReadCountValue("TaskLists", "Total", path) gives it (DataDocument.h),
// read from a file laid out as printed without its tree; any other form is read by its tree.
int ReadTaskListTotal(const std::string& path);
