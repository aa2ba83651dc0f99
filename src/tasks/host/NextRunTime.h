#pragma once
// When a task's schedule runs next.
// Thread safety: pure functions on the caller's thread. They read the process's time zone
// (TZ); a change of TZ needs tzset() before they see it.
//
// A schedule runs at one local time of day, the local time of day of the kind's HMS field
// (DailyHMS, WeeklyHMS, ...), on the local dates its kind selects, from the local date of
// BeginDate on. Run times are converted from local date and time of day with the C library's
// local-time rules, so a daily 10:00 run stays at 10:00 across summer-time changes; a time of
// day that a summer-time change skips runs at the moment the library maps it to. Minutely
// schedules run every MinutelyMinutes minutes of elapsed time from the first candidate (the
// local date of BeginDate at the local time of day of MinutelyHMS).
#include <cstdint>
#include <ctime>

#include "model/TaskRecord.h"

// EndType of a schedule that ends after OccurrencesToEnd runs (kScheduleEndsAtDate ends at
// EndDate; any other value has no end).
constexpr int32_t kScheduleEndsAfterRuns = 1;

// DailyType / WeeklyType / MonthlyType / YearlyType.
constexpr int32_t kDailyEveryNDays = 0;
constexpr int32_t kDailyOnKindOfDay = 1;
constexpr int32_t kWeeklyEveryNWeeks = 0;
constexpr int32_t kWeeklyWeekOfMonth = 1;
constexpr int32_t kMonthlyOnDays = 0;
constexpr int32_t kMonthlyNthDayOfKind = 1;
constexpr int32_t kYearlyOnDate = 0;
constexpr int32_t kYearlyNthDayOfKind = 1;

// DailyWhatDay.
enum DailyWhatDayCode : int32_t {
    kDailyEveryDay = 0,
    kDailyWorkdays = 1,  // Monday to Friday
    kDailyWeekendDays = 2,
    kDailyEvenDays = 3,  // even day numbers of the month
    kDailyOddDays = 4,
};

// WeekWhatNumber / MonthlyWhatNumberWeek / YearWhatNumberWeek: 0 to 3 the first to fourth,
// 4 the last.
constexpr int32_t kLastOfMonth = 4;

// MonthlyWhatDayOfWeek / YearWhatDayOfWeek: 0 any day, 1 a weekday (Monday to Friday), 2 a
// weekend day, 3 an even day number, 4 an odd day number, 5 Sunday to 11 Saturday.
constexpr int32_t kKindAnyDay = 0;
constexpr int32_t kKindSunday = 5;
constexpr int32_t kKindSaturday = 11;

// The time of the next run at or after `now` (seconds since 1970), or 0 when the schedule
// has no further run: its kind, sub-type, step or day choice is outside the values a
// schedule can hold (a step of 0 included), its end date has passed, it has had its
// OccurrencesToEnd runs, or its dates never occur (day 31 every twelve months from April).
// Runs are counted from the first candidate on, whatever `now` is, for EndType
// kScheduleEndsAfterRuns. Times whose local year lies outside 1900 to 9999 give 0.
int64_t NextRunTime(int64_t now, const CSchedulerBlock& schedule);

// mktime for a date that must exist as given: the time, or 0 when the C library had to move
// any of second, minute, hour, day, month or year (30 February, 24:00, a time of day that a
// summer-time change skips). On success the weekday and day of the year are filled in.
// tm_isdst is set to -1 first, so the library decides on summer time.
int64_t MakeTimeStrict(std::tm& date);

// The days of a month that exist: bit 31 - d for day d (day 1 is bit 30), the layout of
// 32MonthlyDayOfMonth. 0 for a month outside 1 to 12.
int32_t ValidMonthDaysMask(int32_t year, int32_t month);

// Calendar week `week` (0 to 5; weeks run Sunday to Saturday, week 0 holds the 1st) of a
// month: the WeekWhatDayOfWeek bits of its days that lie in the month, with the first and
// last of those day numbers. 0 (and days 0) when the week has no day in the month or the
// month or week is out of range.
int32_t WeekdayMaskOfMonthWeek(int32_t year, int32_t month, int32_t week, int32_t& firstDay,
                               int32_t& lastDay);
