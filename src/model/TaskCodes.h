#pragma once
// Codes of a task's enumerated fields and the texts the task list shows for them.
// Thread safety: constants and pure functions.
#include <cstdint>

// TaskType (CTaskRecord::Type). 0-2 are backups, 3-5 restores, 6 the SQL script task.
enum TaskTypeCode : int32_t {
    kTaskUnknown = -1,
    kTaskBackupToFiles = 0,
    kTaskBackupToServer = 1,
    kTaskBackupToDatabase = 2,
    kTaskRestoreFromFiles = 3,
    kTaskRestoreFromServer = 4,
    kTaskRestoreFromDatabase = 5,
    kTaskExecuteScript = 6,
};

// "Back up to SQL files" ... "Execute SQL script"; "Unknown" for any other value.
const char* TaskTypeText(int32_t type);
bool IsBackupTask(int32_t type);   // types 0 to 2
bool IsRestoreTask(int32_t type);  // types 3 to 5

// ScheduleType (CSchedulerBlock::SchedulerType).
enum ScheduleTypeCode : int32_t {
    kScheduleNone = 0,
    kScheduleMinutely = 1,
    kScheduleDaily = 2,
    kScheduleWeekly = 3,
    kScheduleMonthly = 4,
    kScheduleYearly = 5,
};

// "Manually" when useScheduler is 0 whatever the type; otherwise "No Recurrences",
// "Minutely", "Daily", "Weekly", "Monthly", "Yearly", or "Error" for any other type.
const char* ScheduleTypeText(int32_t useScheduler, int32_t schedulerType);

// ScheduleEndType (CSchedulerBlock::EndType): only this value ends a schedule at EndDate;
// every other value means no end date.
constexpr int32_t kScheduleEndsAtDate = 2;

// WeekWhatDayOfWeek bits.
enum WeekdayBit : int16_t {
    kWeekdaySaturday = 1,
    kWeekdayFriday = 2,
    kWeekdayThursday = 4,
    kWeekdayWednesday = 8,
    kWeekdayTuesday = 16,
    kWeekdayMonday = 32,
    kWeekdaySunday = 64,
};

// The WeekWhatDayOfWeek bit of a day of the week, 1 = Sunday ... 7 = Saturday; 0 for any
// other value.
int16_t WeekdayBitOf(int32_t dayOfWeek);

// The MonthlyDayOfMonth bit of day d (1 to 31): 2 to the power (31 - d), so day 1 is bit 30
// and day 31 is bit 0; 0 for any other day.
int32_t DayOfMonthBit(int32_t day);

// SourceFileType (CSourceFileItem::Type), set from the file name's extension.
enum SourceFileTypeCode : int32_t {
    kSourceNotBackup = -1,
    kSourceSqlFile = 0,
    kSourceZipOpens = 1,
    kSourceZipLocked = 2,
    kSourceGzFile = 3,
};

// TaskRunState (CTaskListItem::RunState).
enum TaskRunStateCode : int32_t {
    kTaskWaiting = 0,
    kTaskStopped = 1,
    kTaskRunning = 2,
};

// How the task's last run ended (CTaskRecord::LastRunResult): the driver's result, with a
// run that went on past logged errors told apart from a clean one. A task list written before
// the field existed holds none, which reads as kLastRunSucceeded.
enum TaskLastRunCode : int32_t {
    kLastRunSucceeded = 0,
    kLastRunFailed = -1,
    kLastRunStopped = 2,     // stopped by the user
    kLastRunWithErrors = 3,  // finished, but logged errors on the way
};

// What the task list's state column shows: "Deleted" for a deleted task whatever its state;
// else "Waiting...", "Running...", for a stopped task "Stopped" when it is scheduled or has
// never run (lastRunTime 0 or less), and otherwise how its last run ended: "Finished",
// "Finished with errors", "Failed" or "Stopped by the user"; "Error" for any other state.
const char* TaskRunStateText(int32_t runState, int32_t deleted, int32_t useScheduler,
                             int64_t lastRunTime, int32_t lastRunResult);

// The sentence on how the last run ended, for a task that has run: "The last run failed.",
// "The last run finished with errors.", "The last run was stopped by the user." or "The last
// run succeeded.".
const char* LastRunResultText(int32_t lastRunResult);

// NextRun value of a schedule that has no further run.
constexpr int64_t kNoFurtherRun = 999999999;
