#pragma once
// The task list file ("tasks.tsk" in the data folder, and the ".tsk" files of export and
// import): root "TaskLists"; first child "Count" with "Total" (number of task elements) and
// "Version" ("5.8", written, never read); then one task element "Task<ID>" per task
// (TaskElement.h). Reading goes by position (children 1 to Total); the operations on given
// tasks find them by tag.
//
// Every function loads and saves with the data-file password and holds the data-file lock of
// the path from its load to its save; the writers of the data folder's own task list hold it
// between processes too (DataFileLock.h). Results: 0 success, -1 failure, or (functions that
// write the whole file) the errno value of a failed folder creation.
// Thread safety: safe to call from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/TaskRecord.h"

inline constexpr const char* kTaskListVersion = "5.8";

// Fills `doc` anew with the file's document holding `tasks` in their order. 0, or -1 when an
// element cannot be created.
int WriteTaskListDocument(const std::vector<CTaskRecord>& tasks, CDataDocument& doc);

// Writes the whole file from g_TaskItemList after creating `folder` (owner only). 0; -1 when
// an element cannot be created or the file cannot be written; the errno value when the folder
// cannot be created (nothing is written). In the data folder's own task list a task whose
// element records a later run (LastRunTime) than this process knows keeps that run's time and
// result: another process ran the task meanwhile; and the task-id mark is raised past every
// id of the file it replaces (a task the list no longer holds was deleted for good).
int SaveTaskList(const std::string& path, const std::string& folder);

// Stores how a run of the task ended in its element: LastRunTime (the run's start) and
// LastRunResult. Only these two keys change, so whatever another process saved meanwhile (its
// tasks, its changes of this one) stays. 0; -1 when the file is missing, cannot be read (it is
// left as it is), holds no element of the task, or cannot be written.
int SaveLastRun(const std::string& path, int32_t taskId, int64_t lastRunTime,
                int32_t lastRunResult);

// Appends one task element and raises Total. A missing file is written whole from
// g_TaskItemList instead (which already holds the task) and that result is returned. A file
// whose element of that id holds a task of the same name holds this task already (the service
// stores what its client adds): 0, and the element is left as it is. A file without Count, one
// that holds another task of that id, or one that is there but cannot be read, gives -1 and is
// not saved (LoadDataFileForUpdate).
int AppendTask(const CTaskRecord& task, const std::string& folder, const std::string& path);

// Adds a new task to the task list file (a missing file is written whole from g_TaskItemList
// once `place` has put the task there). The task gets the lowest id that is above every task
// element of the file and at least `lowestId`, written into task.ID; `place` then puts the task
// into the caller's own list (it may fill other fields, not the id) and the task's element is
// appended. All of it happens under the lock that every process takes to change the data
// folder's task list, so processes that add tasks at the same time never give one id twice,
// whatever runtime folder they use; the id is taken as ReserveTaskId takes it. 0; -1 when the file
// is there but cannot be read (it is left as it is), `place` returns false, or the file cannot be
// written.
int AppendNewTask(CTaskRecord& task, int32_t lowestId, const std::string& folder,
                  const std::string& path, const std::function<bool(CTaskRecord&)>& place);

// Gives a new task of the data folder's task list at `path` its id: the lowest id that is at
// least `lowestId`, above every task element of the file and at or above the folder's task-id
// mark, a small file beside the task list ("tasks.next") that keeps the next id. The mark is
// raised past the id before this returns, under the lock every process takes to change the
// task list, so the desktop program, the service and the commands never give one id twice,
// also after a task was deleted for good (whose id stays used) and across restarts. 0 with
// `id` set; -1 when the file is there but cannot be read (it is left as it is), no id is left
// (kMaxTaskId), or the mark cannot be written.
int ReserveTaskId(const std::string& path, int32_t lowestId, int32_t& id);

// The id ReserveTaskId would give now, without reserving it (a name may be made of it); -1
// when the file cannot be read or no id is left.
int32_t PeekTaskId(const std::string& path, int32_t lowestId);

// The task element of `id` in the task list file at `path`, read into `task` (a fresh record
// when found). 0 found; 1 the file holds no element of that id (or no file is there); -1 the
// file is there but cannot be read.
int ReadStoredTask(const std::string& path, int32_t id, CTaskRecord& task);

// The same for several tasks, in the order given; an empty list still rewrites Count.
int AppendTasks(const std::vector<CTaskRecord>& tasks, const std::string& folder,
                const std::string& path);

// Empties `tasks`, then reads the task elements at positions 1 to Total in file order, each
// into a fresh record. 0 (also for Total 0 or less); -1 when the file cannot be loaded or a
// position holds no element (the tasks read so far stay in the list).
// A file laid out as the program prints it is read as a stream (TaskListStream.h); any other
// is read by its tree.
int LoadTaskList(const std::string& path, std::vector<CTaskRecord>& tasks);
// LoadTaskList by the file's tree, whatever its form.
int LoadTaskListTree(const std::string& path, std::vector<CTaskRecord>& tasks);

// Sets Delete/Deleted of each listed task to `value` ("1" deleted, "0" restored). -1 with
// nothing saved when the file cannot be loaded or an id has no element.
int MarkTasksDeleted(const std::string& value, const std::string& path,
                     const std::vector<int>& ids);

// Removes the elements of the listed tasks and lowers Total by the number removed (an id with
// no element removes nothing); in the data folder's own task list the task-id mark is raised
// past them first, so their ids are never given again. -1 when the file cannot be loaded or
// the mark cannot be written (nothing is removed then).
int RemoveTasks(const std::string& path, const std::vector<int>& ids);

// Stores a changed task in its element "Task<ID>" in place: every key set to the record's
// value (missing groups and keys appended), every list rebuilt as the last child of its
// group. -1 when the file has no element for the id or cannot be read (the file is not
// written); a missing file is written whole from g_TaskItemList and that result is returned.
int UpdateTaskInFile(const std::string& path, const CTaskRecord& task);
