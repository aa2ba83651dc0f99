/*
 * Turns the integer codes of tasks and schedules into display texts, range tests and bit masks.
 * The functions keep no state and accept any integer, falling back to a default text, false or 0.
 * The texts are string literals, so callers must not free them.
 */
#include "model/TaskCodes.h"

const char* TaskTypeText(int32_t type) {
    switch (type) {
        case kTaskBackupToFiles:
            return "Back up to SQL files";
        case kTaskBackupToServer:
            return "Back up to the other server";
        case kTaskBackupToDatabase:
            return "Back up to the other database";
        case kTaskRestoreFromFiles:
            return "Restore from the backup files";
        case kTaskRestoreFromServer:
            return "Restore from the other server";
        case kTaskRestoreFromDatabase:
            return "Restore from the other database";
        case kTaskExecuteScript:
            return "Execute SQL script";
        default:
            return "Unknown";
    }
}

bool IsBackupTask(int32_t type) {
    // Relies on the backup codes being consecutive; a new code placed between them would count as
    // a backup.
    return type >= kTaskBackupToFiles && type <= kTaskBackupToDatabase;
}

bool IsRestoreTask(int32_t type) {
    return type >= kTaskRestoreFromFiles && type <= kTaskRestoreFromDatabase;
}

const char* ScheduleTypeText(int32_t useScheduler, int32_t schedulerType) {
    // Tested first, so a stored schedule type has no effect while the scheduler is off.
    if (useScheduler == 0)
        return "Manually";
    switch (schedulerType) {
        case kScheduleNone:
            return "No Recurrences";
        case kScheduleMinutely:
            return "Minutely";
        case kScheduleDaily:
            return "Daily";
        case kScheduleWeekly:
            return "Weekly";
        case kScheduleMonthly:
            return "Monthly";
        case kScheduleYearly:
            return "Yearly";
        default:
            return "Error";
    }
}

int16_t WeekdayBitOf(int32_t dayOfWeek) {
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return 0;
    // Sunday's 64 moves right one bit per day: day 4 gives 64 >> 3 = 8, Wednesday. The range check
    // above also keeps the shift count from going negative.
    return static_cast<int16_t>(kWeekdaySunday >> (dayOfWeek - 1));
}

int32_t DayOfMonthBit(int32_t day) {
    if (day < 1 || day > 31)
        return 0;
    // Day 15 gives 1 << 16 = 65536. The highest bit used is 30, for day 1, so the result stays
    // positive.
    return static_cast<int32_t>(uint32_t{1} << (31 - day));
}

const char* TaskRunStateText(int32_t runState, int32_t deleted, int32_t useScheduler,
                             int64_t lastRunTime, int32_t lastRunResult) {
    if (deleted == 1)
        return "Deleted";
    switch (runState) {
        case kTaskWaiting:
            return "Waiting...";
        case kTaskStopped:
            // Only the value 1 counts as scheduled here. Such a task shows "Stopped" even after a
            // failed run, and the result is looked at only for an unscheduled task that has run.
            if (useScheduler == 1 || lastRunTime <= 0)
                return "Stopped";
            switch (lastRunResult) {
                case kLastRunFailed:
                    return "Failed";
                case kLastRunWithErrors:
                    return "Finished with errors";
                case kLastRunStopped:
                    return "Stopped by the user";
                default:
                    return "Finished";
            }
        case kTaskRunning:
            return "Running...";
        default:
            return "Error";
    }
}

const char* LastRunResultText(int32_t lastRunResult) {
    switch (lastRunResult) {
        case kLastRunFailed:
            return "The last run failed.";
        case kLastRunWithErrors:
            return "The last run finished with errors.";
        case kLastRunStopped:
            return "The last run was stopped by the user.";
        // Also taken by kLastRunSucceeded and unknown codes, so the caller must first check that
        // the task has run.
        default:
            return "The last run succeeded.";
    }
}
