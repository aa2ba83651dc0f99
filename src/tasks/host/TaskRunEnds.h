#pragma once
// How a task's runs end where every process that works on the data folder reads it: the end of
// each run in the data folder's task list, and the runs whose process died in the middle marked
// as cut off when their task is next seen (a run of it, or a start of the service or the
// desktop program).
// Thread safety: safe to call from any thread; the data files serialise their work.
#include <cstdint>

#include "model/TaskItemList.h"

class CTaskRunClaim;

// The error record that ends the run log of a run whose process died in the middle, before
// "The task failed."; %s says who ran it.
inline constexpr char kRunCutOffText[] =
    "The run was cut off: its process (%s) ended before the run did.";

// The record in the run log of a run that was cut off for each unfinished backup file of the
// run that the host removed; %s is the file.
inline constexpr char kCutOffFileRemovedText[] =
    "The unfinished backup file of the run was removed: \"%s\".";

// The record in the run log of a run that was cut off for each unfinished backup file of the
// run that could not be removed when the cut was found (something still holds it, or it cannot
// be deleted); the reason follows. Later looks remove it (MarkCutOffRuns, the task's next run,
// the running host's schedule timer) and add kCutOffFileRemovedText to that run log then.
inline constexpr char kCutOffFileKeptText[] =
    "The unfinished backup file of the run cannot be removed yet, it is removed when it can be: "
    "\"%s\".";

// Keeps a run's start (LastRunTime) and how it ended (LastRunResult) in the task's element of
// the task list of g_DataFolder, beside what other processes saved there. 0; -1 without a data
// folder, or when the task list is missing, cannot be read or lacks the task (nothing is
// written then).
int SaveRunEnd(int32_t taskId, int64_t startTime, int32_t result);

// Where the error records of a cut-off run go besides its run log and the error-report file:
// also to the user interface (LogViewQueue), whose list of reports a desktop program keeps and
// writes back whole; or not, for a desktop program that reads the error-report file right
// after (it would hold them twice).
enum class CutOffReports { kShown, kFileOnly };

// With the task's claim held: when the claim shows a run of the task that was cut off, the
// unfinished backup files it left go, its run log gets the records that say so, name each
// file removed (or not removable yet) and say that the task failed, and the error reports get
// the error records among them once; the task's last run becomes that run, failed (in `item`
// and in the task list), and the claim forgets it. The files of the run's process go whatever
// its process id answers: its claim was freed, so the process has ended (a zombie, or one
// still closing its files). Files that cannot be removed yet are kept in a list beside the
// claim ("Runs/<task id>.left") that each later call looks at first: those that go then are
// named in the run log of the run that left them. True when a run was marked.
bool MarkCutOffRun(CTaskListItem& item, CTaskRunClaim& claim,
                   CutOffReports reports = CutOffReports::kShown);

// MarkCutOffRun for every task of `list` that has a run noted, or files of cut runs kept, whose
// claim is free: runs that another process runs still are left alone. The number of runs
// marked.
int MarkCutOffRuns(CTaskItemList& list, CutOffReports reports = CutOffReports::kShown);

// The running host's later look: MarkCutOffRuns for the tasks of `list` that no worker of this
// process has (a worker looks at its task's next run). True when files of cut runs are still
// kept (CKeptFiles) for any task of `list`: the host looks again while they are.
bool LookAgainAtCutOffRuns(CTaskItemList& list);
