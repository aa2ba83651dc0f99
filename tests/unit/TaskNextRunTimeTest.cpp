/*
 * Checks NextRunTime and its month helpers in two time zones, once for each entry of kZones. A
 * table of worked examples and a set of unusable settings pin down single rules; a second
 * implementation, the oracle, is then compared with NextRunTime on random schedules.
 * RandomSchedule draws a schedule, OracleRuns lists its runs by asking OracleIsRunDay about each
 * calendar day, and OracleNext picks the answer for a given moment. All conversions go through the
 * process-wide TZ setting, so the fixture must set the zone before a test builds any time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tasks/host/NextRunTime.h"

namespace {

// One zone without summer time and one with it (central Europe: summer time from the last
// Sunday of March 02:00 to the last Sunday of October 03:00).
const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

// Runs each test with TZ set to the test's parameter and puts the former environment back
// afterwards. TZ belongs to the whole process, so tests that use this fixture must not run in
// parallel threads.
class ZoneTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        // A TZ that is unset differs from one that is set but empty, so the flag is kept apart
        // from the text. The text is copied because the setenv below may invalidate the pointer
        // that getenv returned.
        hadTz_ = old != nullptr;
        if (hadTz_)
            oldTz_ = old;
        setenv("TZ", GetParam(), 1);
        // localtime_r need not look at TZ again by itself; without tzset the conversions could go
        // on using the previous zone.
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // Needed here too, or the C library would keep the test's zone although the variable has
        // been restored.
        tzset();
    }

  private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// A local wall-clock time as a time. A wall-clock time that occurs twice is taken at its
// first occurrence; one that a summer-time change skips lies that far after the change. Found
// from the zone's offsets a day either side (the C library's own choice for such times
// depends on what it converted before).
int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm wall{};
    wall.tm_year = year - 1900;
    wall.tm_mon = month - 1;
    wall.tm_mday = day;
    wall.tm_hour = hour;
    wall.tm_min = minute;
    wall.tm_sec = second;
    // The wall clock is first read as if it were UTC; subtracting the zone's offset then gives the
    // real time. Normalising lets callers pass days that a month lacks: 31 February 2023 becomes 3
    // March 2023, and the comparison below uses that corrected date.
    const int64_t asUtc = static_cast<int64_t>(timegm(&wall));  // also normalises wall
    int64_t best = 0;
    bool exact = false;
    int64_t smallestOffset = INT64_MAX;
    // A day before and a day after lie on either side of a nearby summer-time change, so the two
    // probes yield both offsets that could apply. Away from a change they yield the same offset
    // and the same candidate.
    for (int64_t probe : {asUtc - 86400, asUtc + 86400}) {
        const time_t p = static_cast<time_t>(probe);
        std::tm tm{};
        localtime_r(&p, &tm);
        const int64_t offset = tm.tm_gmtoff;
        smallestOffset = std::min(smallestOffset, offset);
        const int64_t candidate = asUtc - offset;
        const time_t c = static_cast<time_t>(candidate);
        std::tm shown{};
        localtime_r(&c, &shown);
        // A candidate counts when converting it back shows the wanted wall clock. For 02:30 on 27
        // October 2024 in central Europe both do, 00:30 and 01:30 UTC, and the earlier one is
        // kept.
        const bool same = shown.tm_year == wall.tm_year && shown.tm_mon == wall.tm_mon &&
                          shown.tm_mday == wall.tm_mday && shown.tm_hour == wall.tm_hour &&
                          shown.tm_min == wall.tm_min && shown.tm_sec == wall.tm_sec;
        if (same && (!exact || candidate < best)) {
            best = candidate;
            exact = true;
        }
    }
    // No candidate fits when the wall clock was skipped. For 02:30 on 31 March 2024 the offsets
    // are 3600 and 7200; subtracting the smaller gives 01:30 UTC, which the clock shows as 03:30,
    // half an hour after the change.
    return exact ? best : asUtc - smallestOffset;
}

// The tests compare these texts instead of raw numbers so that a failure shows readable dates. The
// zone name in the text keeps apart the two moments that share a wall clock in autumn.
std::string Show(int64_t t) {
    if (t == 0)
        return "0 (no run)";
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %a %Z", &tm);
    return buf;
}

// Fills the fields of a daily schedule. The type decides whether days or whatDay matters; callers
// pass a placeholder for the other. hms is a full time of which the local time of day is used.
CSchedulerBlock Daily(int64_t begin, int64_t hms, int type, int days, int whatDay) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleDaily;
    s.BeginDate = begin;
    s.DailyHMS = hms;
    s.DailyType = type;
    s.DailyDays = days;
    s.DailyWhatDay = whatDay;
    return s;
}

// weeks belongs to the rule that repeats every N weeks and number to the rule that names a week of
// the month; mask holds the weekdays for both.
CSchedulerBlock Weekly(int64_t begin, int64_t hms, int type, int weeks, int number, int mask) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleWeekly;
    s.BeginDate = begin;
    s.WeeklyHMS = hms;
    s.WeeklyType = type;
    s.WeeklyWeeks = weeks;
    s.WeekWhatNumber = number;
    s.WeekWhatDayOfWeek = static_cast<int16_t>(mask);
    return s;
}

// The interval goes into MonthlyMonths here, while MonthlyKind uses MonthlyEveryMonths. The two
// monthly rules have separate interval fields, so setting the wrong one leaves the rule without
// its interval.
CSchedulerBlock MonthlyDays(int64_t begin, int64_t hms, int months, int32_t dayMask) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleMonthly;
    s.BeginDate = begin;
    s.MonthlyHMS = hms;
    s.MonthlyType = kMonthlyOnDays;
    s.MonthlyMonths = months;
    s.MonthlyDayOfMonth = dayMask;
    return s;
}

// n counts from 0, so 3 asks for the fourth matching day, and kLastOfMonth asks for the last one.
// kind uses the numbering that KindMatches spells out.
CSchedulerBlock MonthlyKind(int64_t begin, int64_t hms, int every, int n, int kind) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleMonthly;
    s.BeginDate = begin;
    s.MonthlyHMS = hms;
    s.MonthlyType = kMonthlyNthDayOfKind;
    s.MonthlyEveryMonths = every;
    s.MonthlyWhatNumberWeek = n;
    s.MonthlyWhatDayOfWeek = kind;
    return s;
}

CSchedulerBlock YearlyDate(int64_t begin, int64_t hms, int month, int day) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleYearly;
    s.BeginDate = begin;
    s.YearlyHMS = hms;
    s.YearlyType = kYearlyOnDate;
    s.YearWhatMonth = month;
    s.YearWhatDay = day;
    return s;
}

// The month has its own field, YearWhatMonthOfSomeDay, separate from the YearWhatMonth that
// YearlyDate sets.
CSchedulerBlock YearlyKind(int64_t begin, int64_t hms, int month, int n, int kind) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleYearly;
    s.BeginDate = begin;
    s.YearlyHMS = hms;
    s.YearlyType = kYearlyNthDayOfKind;
    s.YearWhatMonthOfSomeDay = month;
    s.YearWhatNumberWeek = n;
    s.YearWhatDayOfWeek = kind;
    return s;
}

// Takes the schedule by value and returns the changed copy, so it can wrap any of the builders
// above. Both limits are stored, but endType selects which of them applies.
CSchedulerBlock Ending(CSchedulerBlock s, int endType, int occurrences, int64_t endDate) {
    s.EndType = endType;
    s.OccurrencesToEnd = occurrences;
    s.EndDate = endDate;
    return s;
}

// Joins the days with OR, so a day listed twice counts once, and an empty list gives a mask that
// selects no day.
int32_t Days(std::initializer_list<int> days) {
    int32_t mask = 0;
    for (int d : days)
        mask |= DayOfMonthBit(d);
    return mask;
}

// One row of the example table: what is printed when the row fails, and an expected value of 0
// means that no run is left.
struct Example {
    const char* what;
    CSchedulerBlock schedule;
    int64_t now;
    int64_t expected;
};

// Run numbers count from the begin day, not from now. Every 2 days from 4 March gives 4 March as
// run 1 and 6 March as run 2; a run at exactly now still counts, and one second later run 3 is
// due, which a limit of 2 turns into 0.
TEST_P(ZoneTest, ExamplesGiveTheirRunTimes) {
    // In central Europe this moment is 09:00 UTC, but 10:00 on 31 March is 08:00 UTC. Adding
    // multiples of 86400 seconds would therefore miss the case that crosses the start of summer
    // time.
    const int64_t at10 = Local(2024, 3, 4, 10, 0, 0);  // HMS: its local time of day counts
    // The begin time lies after 10:00 on purpose of the examples: the run at 10:00 on that same
    // day is still expected, so the begin supplies a date and not an earliest moment.
    const int64_t mar4 = Local(2024, 3, 4, 15, 30, 0);
    const Example examples[] = {
        {"every 2 days, the third day at 10:00 exactly is run 2",
         Ending(Daily(mar4, at10, kDailyEveryNDays, 2, 0), kScheduleEndsAfterRuns, 2, 0),
         Local(2024, 3, 6, 10), Local(2024, 3, 6, 10)},
        {"every 2 days, one second later is run 3, beyond 2 runs",
         Ending(Daily(mar4, at10, kDailyEveryNDays, 2, 0), kScheduleEndsAfterRuns, 2, 0),
         Local(2024, 3, 6, 10, 0, 1), 0},
        {"every 2 days, one second later is two days later",
         Daily(mar4, at10, kDailyEveryNDays, 2, 0), Local(2024, 3, 6, 10, 0, 1),
         Local(2024, 3, 8, 10)},
        {"before the begin date the first run is the begin day",
         Daily(mar4, at10, kDailyEveryNDays, 2, 0), Local(2024, 1, 1), Local(2024, 3, 4, 10)},
        {"working days: Saturday moves to Monday",
         Daily(mar4, at10, kDailyOnKindOfDay, 1, kDailyWorkdays), Local(2024, 3, 9, 8),
         Local(2024, 3, 11, 10)},
        {"weekend days: Wednesday moves to Saturday",
         Daily(mar4, at10, kDailyOnKindOfDay, 1, kDailyWeekendDays), Local(2024, 3, 6, 8),
         Local(2024, 3, 9, 10)},
        {"even days: the 31st moves to the 2nd",
         Daily(mar4, at10, kDailyOnKindOfDay, 1, kDailyEvenDays), Local(2024, 3, 31, 8),
         Local(2024, 4, 2, 10)},
        {"odd days: the 30th moves to the 31st",
         Daily(mar4, at10, kDailyOnKindOfDay, 1, kDailyOddDays), Local(2024, 4, 29, 11),
         Local(2024, 5, 1, 10)},
        {"every day across the start of summer time stays at 10:00",
         Daily(mar4, at10, kDailyOnKindOfDay, 1, kDailyEveryDay), Local(2024, 3, 30, 12),
         Local(2024, 3, 31, 10)},
        {"every 2 weeks Mon+Fri begun on a Wednesday: that Friday",
         Weekly(Local(2024, 3, 6, 9), at10, kWeeklyEveryNWeeks, 2, 0,
                kWeekdayMonday | kWeekdayFriday),
         Local(2024, 3, 6, 9), Local(2024, 3, 8, 10)},
        {"every 2 weeks Mon+Fri: after it, Monday two weeks after the begin week",
         Weekly(Local(2024, 3, 6, 9), at10, kWeeklyEveryNWeeks, 2, 0,
                kWeekdayMonday | kWeekdayFriday),
         Local(2024, 3, 8, 10, 0, 1), Local(2024, 3, 18, 10)},
        {"last week of a month ending on a Sunday holds only that Sunday",
         Weekly(mar4, at10, kWeeklyWeekOfMonth, 1, kLastOfMonth, 127), Local(2024, 3, 25),
         Local(2024, 3, 31, 10)},
        {"last week of April 2024 starts on Sunday the 28th",
         Weekly(mar4, at10, kWeeklyWeekOfMonth, 1, kLastOfMonth, 127), Local(2024, 3, 31, 11),
         Local(2024, 4, 28, 10)},
        {"week 0 of September 2024 is the 1st to the 7th",
         Weekly(mar4, at10, kWeeklyWeekOfMonth, 1, 0, kWeekdayTuesday), Local(2024, 8, 10),
         Local(2024, 9, 3, 10)},
        {"monthly on the 31st skips February", MonthlyDays(mar4, at10, 1, Days({31})),
         Local(2024, 1, 31, 11), Local(2024, 3, 31, 10)},
        {"monthly on the 31st skips April", MonthlyDays(Local(2024, 1, 2), at10, 1, Days({31})),
         Local(2024, 3, 31, 11), Local(2024, 5, 31, 10)},
        {"monthly on the 5th begun on the 20th: the 5th of the next month",
         MonthlyDays(Local(2024, 3, 20, 8), at10, 1, Days({5})), Local(2024, 3, 20, 8),
         Local(2024, 4, 5, 10)},
        {"monthly every 3 months counts from the begin month",
         MonthlyDays(Local(2024, 1, 20), at10, 3, Days({1, 15})), Local(2024, 2, 1),
         Local(2024, 4, 1, 10)},
        {"day 31 every 12 months from April never comes",
         MonthlyDays(Local(2024, 4, 1), at10, 12, Days({31})), Local(2024, 4, 1), 0},
        {"fourth weekend day of a month beginning on Sunday is the 14th",
         MonthlyKind(Local(2024, 8, 20), at10, 1, 3, 2), Local(2024, 8, 20),
         Local(2024, 9, 14, 10)},
        {"last Friday of February 2019 is the 22nd",
         MonthlyKind(Local(2019, 1, 30), at10, 1, kLastOfMonth, kKindSunday + 5),
         Local(2019, 1, 31, 11), Local(2019, 2, 22, 10)},
        {"second working day of June 2024 is Monday the 4th",
         MonthlyKind(Local(2024, 5, 20), at10, 1, 1, 1), Local(2024, 5, 20), Local(2024, 6, 4, 10)},
        {"yearly on 29 February finds the next leap year",
         YearlyDate(Local(2024, 3, 1), at10, 2, 29), Local(2024, 3, 1), Local(2028, 2, 29, 10)},
        {"yearly on 31 April never comes", YearlyDate(Local(2024, 3, 1), at10, 4, 31),
         Local(2024, 3, 1), 0},
        {"yearly on the first Monday of September",
         YearlyKind(Local(2024, 3, 1), at10, 9, 0, kKindSunday + 1), Local(2024, 9, 3),
         Local(2025, 9, 1, 10)},
        {"3 occurrences: the third run", Ending(Daily(mar4, at10, 1, 1, 0), 1, 3, 0),
         Local(2024, 3, 6, 10), Local(2024, 3, 6, 10)},
        {"3 occurrences: the fourth run yields 0", Ending(Daily(mar4, at10, 1, 1, 0), 1, 3, 0),
         Local(2024, 3, 6, 10, 0, 1), 0},
        {"end date: a next run after it yields 0",
         Ending(Daily(mar4, at10, 0, 7, 0), kScheduleEndsAtDate, 1, Local(2024, 3, 11, 9)),
         Local(2024, 3, 5), 0},
        {"end date: a run before it is kept",
         Ending(Daily(mar4, at10, 0, 7, 0), kScheduleEndsAtDate, 1, Local(2024, 3, 12)),
         Local(2024, 3, 4), Local(2024, 3, 4, 10)},
        {"end date: any call after it yields 0",
         Ending(Daily(mar4, at10, 0, 1, 0), kScheduleEndsAtDate, 1, Local(2024, 3, 12)),
         Local(2024, 3, 12, 0, 0, 1), 0},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        // EXPECT lets the remaining rows run after a failure, so one wrong rule does not hide the
        // others.
        EXPECT_EQ(Show(NextRunTime(e.now, e.schedule)), Show(e.expected));
    }
}

// The first candidate is 10:00 on the begin day, although the schedule begins at 18:00. With 90
// minutes the runs are 10:00, 11:30 and 13:00, so a call at 11:00 or at exactly 11:30 yields
// 11:30.
TEST_P(ZoneTest, MinutelyStepsFromTheFirstCandidate) {
    CSchedulerBlock s;
    s.SchedulerType = kScheduleMinutely;
    s.BeginDate = Local(2024, 3, 4, 18);
    s.MinutelyHMS = Local(2000, 1, 1, 10, 0, 0);
    s.MinutelyMinutes = 90;
    EXPECT_EQ(Show(NextRunTime(Local(2024, 3, 4, 9), s)), Show(Local(2024, 3, 4, 10)));
    EXPECT_EQ(Show(NextRunTime(Local(2024, 3, 4, 11), s)), Show(Local(2024, 3, 4, 11, 30)));
    EXPECT_EQ(Show(NextRunTime(Local(2024, 3, 4, 11, 30), s)), Show(Local(2024, 3, 4, 11, 30)));
    s.EndType = kScheduleEndsAfterRuns;
    s.OccurrencesToEnd = 2;
    EXPECT_EQ(Show(NextRunTime(Local(2024, 3, 4, 11, 30), s)), Show(Local(2024, 3, 4, 11, 30)));
    // One minute past the second run the next would be 13:00, the third, which exceeds the limit
    // of 2.
    EXPECT_EQ(NextRunTime(Local(2024, 3, 4, 11, 31), s), 0);
}

// Values an edited task-list file can hold that select no day or would divide by zero.
TEST_P(ZoneTest, SettingsOutsideTheirRangesHaveNoRun) {
    const int64_t begin = Local(2024, 3, 4, 9);
    // The moment lies weeks after the begin, and no case sets an end rule, so the expected 0 has
    // to come from the setting under test.
    const int64_t now = Local(2024, 5, 1);
    CSchedulerBlock minutely;
    minutely.SchedulerType = kScheduleMinutely;
    minutely.BeginDate = begin;
    CSchedulerBlock zeroMinutes = minutely;
    zeroMinutes.MinutelyMinutes = 0;
    CSchedulerBlock negativeMinutes = minutely;
    negativeMinutes.MinutelyMinutes = -5;
    CSchedulerBlock noType = minutely;
    noType.SchedulerType = kScheduleNone;
    CSchedulerBlock badType = minutely;
    badType.SchedulerType = 6;
    // Each entry spoils one setting, often by the smallest step past its limit. Kinds of day end
    // at 11, so 12 is tried; seven weekdays fill a mask of 127, so 128 has a bit but selects none
    // of them.
    const CSchedulerBlock cases[] = {
        zeroMinutes,
        negativeMinutes,
        noType,
        badType,
        Daily(begin, begin, kDailyEveryNDays, 0, 0),
        Daily(begin, begin, kDailyEveryNDays, -2, 0),
        Daily(begin, begin, kDailyOnKindOfDay, 1, 5),
        Daily(begin, begin, 2, 1, 0),
        Weekly(begin, begin, kWeeklyEveryNWeeks, 0, 0, 127),
        Weekly(begin, begin, kWeeklyEveryNWeeks, 1, 0, 0),
        Weekly(begin, begin, kWeeklyEveryNWeeks, 1, 0, 128),
        Weekly(begin, begin, kWeeklyWeekOfMonth, 1, 5, 127),
        Weekly(begin, begin, 2, 1, 0, 127),
        MonthlyDays(begin, begin, 0, Days({5})),
        MonthlyDays(begin, begin, 1, 0),
        MonthlyKind(begin, begin, 0, 0, 0),
        MonthlyKind(begin, begin, 1, 5, 0),
        MonthlyKind(begin, begin, 1, 0, 12),
        MonthlyKind(begin, begin, 1, 0, -1),
        YearlyDate(begin, begin, 0, 1),
        YearlyDate(begin, begin, 13, 1),
        YearlyDate(begin, begin, 1, 0),
        YearlyDate(begin, begin, 1, 32),
        YearlyKind(begin, begin, 1, 0, 12),
        YearlyKind(begin, begin, 1, -1, 0),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NextRunTime(now, cases[i]), 0);
    }
    CSchedulerBlock farFuture = Daily(begin, begin, kDailyEveryNDays, 1, 0);
    // 2^60 seconds reach more than 36 billion years ahead, beyond what the int in tm_year can
    // hold, so this begin has no calendar date to start from.
    farFuture.BeginDate = int64_t{1} << 60;
    EXPECT_EQ(NextRunTime(now, farFuture), 0);
}

// The helper returns the weekdays a calendar week has inside the month and writes its first and
// last day. Weeks run Sunday to Saturday and are cut at the month's ends, so March 2024 has week 0
// with two days and week 5 with one.
TEST_P(ZoneTest, MonthHelpers) {
    int32_t first = 0;
    int32_t last = 0;
    // March 2024: the 1st is a Friday, the 31st a Sunday.
    EXPECT_EQ(WeekdayMaskOfMonthWeek(2024, 3, 0, first, last), kWeekdayFriday | kWeekdaySaturday);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(WeekdayMaskOfMonthWeek(2024, 3, 1, first, last), 127);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 9);
    EXPECT_EQ(WeekdayMaskOfMonthWeek(2024, 3, 5, first, last), kWeekdaySunday);
    EXPECT_EQ(first, 31);
    EXPECT_EQ(last, 31);
    // March 2024 has weeks 0 to 5, so week 6 contains no day and its mask is empty.
    EXPECT_EQ(WeekdayMaskOfMonthWeek(2024, 3, 6, first, last), 0);

    // One bit stands for each of 31 days, hence 0x7FFFFFFF for a full month. The leap year 2024
    // loses days 30 and 31, while 2023 below loses the 29th as well.
    EXPECT_EQ(ValidMonthDaysMask(2024, 2), 0x7FFFFFFF & ~(DayOfMonthBit(30) | DayOfMonthBit(31)));
    EXPECT_EQ(ValidMonthDaysMask(2023, 2),
              0x7FFFFFFF & ~(DayOfMonthBit(29) | DayOfMonthBit(30) | DayOfMonthBit(31)));
    EXPECT_EQ(ValidMonthDaysMask(2024, 1), 0x7FFFFFFF);

    // Plain mktime would turn 30 February 2024 into 1 March; the strict version has to report 0
    // for a date that does not exist.
    std::tm feb30{};
    feb30.tm_year = 2024 - 1900;
    feb30.tm_mon = 1;
    feb30.tm_mday = 30;
    EXPECT_EQ(MakeTimeStrict(feb30), 0);
    std::tm feb29{};
    feb29.tm_year = 2024 - 1900;
    feb29.tm_mon = 1;
    feb29.tm_mday = 29;
    feb29.tm_hour = 12;
    EXPECT_EQ(MakeTimeStrict(feb29), Local(2024, 2, 29, 12));
    // tm_wday started as 0, so reading 4 shows that the call fills in the caller's structure and
    // does not merely return the time.
    EXPECT_EQ(feb29.tm_wday, 4);  // a Thursday
}

// ---- The oracle: walks the calendar day by day and applies each rule as plainly as it can
// be said, then compares with NextRunTime for random schedules and moments.

struct CalendarDay {
    // month counts from 1, unlike tm_mon, and weekday from 0 for Sunday, like tm_wday.
    int year, month, day, weekday, daysInMonth;
};

// Every day from 2015 to 2060, walked with mktime at noon.
const std::vector<CalendarDay>& Calendar() {
    // Built once, on first use, and shared by the tests of both zones. That works because it holds
    // dates and no times: at noon the walk meets the same days in either zone.
    static const std::vector<CalendarDay> days = [] {
        std::vector<CalendarDay> out;
        for (int i = 0;; ++i) {
            std::tm tm{};
            tm.tm_year = 2015 - 1900;
            tm.tm_mon = 0;
            // The day number simply keeps growing and mktime carries it over: 32 January becomes 1
            // February. The loop ends at the first day of 2061.
            tm.tm_mday = 1 + i;
            tm.tm_hour = 12;
            tm.tm_isdst = -1;
            mktime(&tm);
            if (tm.tm_year + 1900 > 2060)
                break;
            // Day 0 of the following month is turned by mktime into the last day of this one, so
            // its tm_mday is the month's length: day 0 of March 2024 gives 29. December asks for
            // month index 12, which carries over correctly too.
            std::tm next{};
            next.tm_year = tm.tm_year;
            next.tm_mon = tm.tm_mon + 1;
            next.tm_mday = 0;  // the last day of tm's month
            next.tm_hour = 12;
            next.tm_isdst = -1;
            mktime(&next);
            out.push_back({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, next.tm_mday});
        }
        return out;
    }();
    return days;
}

// Kinds 0 to 4 are groups of days, and 5 to 11 are Sunday to Saturday, so kind 10 matches weekday
// 5, a Friday. Even and odd go by the day number, which makes the 31st and the following 1st two
// odd days in a row.
bool KindMatches(int kind, int day, int weekday) {
    switch (kind) {
        case 0:
            return true;
        case 1:
            return weekday != 0 && weekday != 6;
        case 2:
            return weekday == 0 || weekday == 6;
        case 3:
            return day % 2 == 0;
        case 4:
            return day % 2 == 1;
        default:
            return weekday == kind - 5;
    }
}

// Is day i of the calendar the n-th (or last, n = 4) day of `kind` in its month?
bool IsNthOfKind(size_t i, int n, int kind) {
    const auto& cal = Calendar();
    const CalendarDay& d = cal[i];
    if (!KindMatches(kind, d.day, d.weekday))
        return false;
    // A matching day is the last one if no later day of the same month matches. Consecutive
    // entries make the month number enough to detect the month's end.
    if (n == 4) {
        for (size_t j = i + 1; j < cal.size() && cal[j].month == d.month; ++j) {
            if (KindMatches(kind, cal[j].day, cal[j].weekday))
                return false;
        }
        return true;
    }
    // Counts the matches from the 1st up to the day before. For 14 September 2024 and weekend days
    // these are the 1st, 7th and 8th, so it is number 3. The calendar starts on a 1 January, so
    // the index of the 1st cannot fall below 0.
    int before = 0;
    for (size_t j = i - (d.day - 1); j < i; ++j)
        before += KindMatches(kind, cal[j].day, cal[j].weekday) ? 1 : 0;
    return before == n;
}

// Which calendar week of its month (Sunday to Saturday, week 0 holds the 1st) day i is in.
int WeekOfMonth(size_t i) {
    const auto& cal = Calendar();
    int week = 0;
    // Each Sunday after the 1st starts a new week, so counting starts at the 2nd; a Sunday on the
    // 1st already belongs to week 0. For 31 March 2024 the Sundays 3, 10, 17, 24 and 31 give week
    // 5.
    for (size_t j = i - (cal[i].day - 1) + 1; j <= i; ++j)
        week += cal[j].weekday == 0 ? 1 : 0;
    return week;
}

// Decides by date alone; time of day and end rules are handled by OracleRuns and OracleNext. i
// must not lie before begin, since the indices are unsigned, and the intervals must not be 0,
// since they divide.
bool OracleIsRunDay(const CSchedulerBlock& s, size_t i, size_t begin) {
    const auto& cal = Calendar();
    const CalendarDay& d = cal[i];
    const CalendarDay& b = cal[begin];
    const int64_t sinceBegin = static_cast<int64_t>(i - begin);
    // Counts calendar months and ignores the day, so 31 January to 1 February is already one
    // month.
    const int monthsSinceBegin = (d.year - b.year) * 12 + d.month - b.month;
    switch (s.SchedulerType) {
        case kScheduleDaily:
            if (s.DailyType == 0)
                return sinceBegin % s.DailyDays == 0;
            return KindMatches(s.DailyWhatDay, d.day, d.weekday);
        case kScheduleWeekly: {
            // The weekday mask starts at the top with Sunday: 64 is Sunday, 32 Monday and 1
            // Saturday.
            if (!(s.WeekWhatDayOfWeek & (64 >> d.weekday)))
                return false;
            // Adding the begin's weekday counts weeks from the Sunday on or before the begin. From
            // Wednesday 6 March 2024, Friday the 8th gives (2 + 3) / 7 = 0, Monday the 11th gives
            // 1 and Monday the 18th gives 2, so every 2 weeks takes the 8th and the 18th.
            if (s.WeeklyType == 0)
                return ((sinceBegin + b.weekday) / 7) % s.WeeklyWeeks == 0;
            int week = s.WeekWhatNumber;
            // 4 means the last week, whatever its real number: 5 in March 2024, but 3 in February
            // 2026, which has 28 days and starts on a Sunday.
            if (week == 4) {
                size_t lastDay = i + (d.daysInMonth - d.day);
                week = WeekOfMonth(lastDay);
            }
            return WeekOfMonth(i) == week;
        }
        case kScheduleMonthly:
            // In the day mask, day 31 is bit 0 and day 1 is bit 30. A month without the chosen day
            // has no such calendar entry, so it is skipped without a special check.
            if (s.MonthlyType == 0)
                return monthsSinceBegin % s.MonthlyMonths == 0 &&
                       ((s.MonthlyDayOfMonth >> (31 - d.day)) & 1);
            return monthsSinceBegin % s.MonthlyEveryMonths == 0 &&
                   IsNthOfKind(i, s.MonthlyWhatNumberWeek, s.MonthlyWhatDayOfWeek);
        case kScheduleYearly:
            if (s.YearlyType == 0)
                return d.month == s.YearWhatMonth && d.day == s.YearWhatDay;
            return d.month == s.YearWhatMonthOfSomeDay &&
                   IsNthOfKind(i, s.YearWhatNumberWeek, s.YearWhatDayOfWeek);
    }
    return false;
}

// The local time of day of a time: the run's time of day.
void TimeOfDay(int64_t t, int& h, int& m, int& sec) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    h = tm.tm_hour;
    m = tm.tm_min;
    sec = tm.tm_sec;
}

// Looks up the local date of t in the current zone. A date outside the calendar gives cal.size(),
// with which the loop in OracleRuns finds no days.
size_t CalendarIndexOf(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const auto& cal = Calendar();
    for (size_t i = 0; i < cal.size(); ++i) {
        if (cal[i].year == tm.tm_year + 1900 && cal[i].month == tm.tm_mon + 1 &&
            cal[i].day == tm.tm_mday)
            return i;
    }
    return cal.size();
}

// Every run of a day-based schedule from its begin day to the calendar's end, in order.
std::vector<int64_t> OracleRuns(const CSchedulerBlock& s) {
    int64_t hms = 0;
    switch (s.SchedulerType) {
        case kScheduleDaily:
            hms = s.DailyHMS;
            break;
        case kScheduleWeekly:
            hms = s.WeeklyHMS;
            break;
        case kScheduleMonthly:
            hms = s.MonthlyHMS;
            break;
        default:
            hms = s.YearlyHMS;
    }
    int h = 0, m = 0, sec = 0;
    TimeOfDay(hms, h, m, sec);
    const size_t begin = CalendarIndexOf(s.BeginDate);
    std::vector<int64_t> runs;
    const auto& cal = Calendar();
    // Starts at the begin day itself, so the first run may be earlier in that day than BeginDate.
    // Local moves a run that falls into the summer-time gap past it: 02:30 on 31 March 2024 is
    // listed as 03:30.
    for (size_t i = begin; i < cal.size(); ++i) {
        if (OracleIsRunDay(s, i, begin))
            runs.push_back(Local(cal[i].year, cal[i].month, cal[i].day, h, m, sec));
    }
    return runs;
}

// What NextRunTime must give at `now`, from the list of runs; `horizon` is the last moment
// the list covers.
int64_t OracleNext(const CSchedulerBlock& s, const std::vector<int64_t>& runs, int64_t now,
                   bool& beyondHorizon) {
    // Stays false when an end rule produced the 0, which is then a definite answer that the caller
    // can compare exactly.
    beyondHorizon = false;
    if (s.EndType == 2 && now > s.EndDate)
        return 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        if (runs[k] < now)
            continue;
        // k + 1 is the run's number since the begin day, so runs before now use up the allowed
        // count too.
        if (s.EndType == 1 && static_cast<int64_t>(k) + 1 > s.OccurrencesToEnd)
            return 0;
        if (s.EndType == 2 && runs[k] > s.EndDate)
            return 0;
        return runs[k];
    }
    // The list ran out before an end rule applied: either the schedule has no further run, as with
    // 31 April, or the next one lies after 2060. The oracle cannot tell these apart, so it flags
    // the result.
    beyondHorizon = true;
    return 0;
}

CSchedulerBlock RandomSchedule(std::mt19937& rng) {
    // Both ends of the range are included.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int hour = pick(0, 4) == 0 ? 2 : pick(0, 23);  // 02:xx meets the summer-time gap
    // The date in 2001 may be in summer or winter, so the time of day comes out right only if it
    // is read with the offset of that date and not with the offset of the run's date.
    const int64_t hms = Local(2001, pick(1, 12), pick(1, 28), hour, pick(0, 59), pick(0, 1) * 59);
    // The day may exceed the month's length; Local then carries it into the next month.
    const int64_t begin =
        Local(pick(2019, 2023), pick(1, 12), pick(1, 31), pick(0, 23), pick(0, 59), pick(0, 59));
    CSchedulerBlock s;
    switch (pick(0, 8)) {
        case 0:
            s = Daily(begin, hms, kDailyEveryNDays, pick(1, 3) == 1 ? pick(1, 400) : pick(1, 5), 0);
            break;
        case 1:
            s = Daily(begin, hms, kDailyOnKindOfDay, 1, pick(0, 4));
            break;
        case 2:
            s = Weekly(begin, hms, kWeeklyEveryNWeeks, pick(1, 10), 0, pick(1, 127));
            break;
        case 3:
            s = Weekly(begin, hms, kWeeklyWeekOfMonth, 1, pick(0, 4), pick(1, 127));
            break;
        case 4: {
            int32_t mask = 0;
            // Draws one to three days, about half of them from 27 to 31, where month lengths make
            // the difference. Equal draws merge into one bit.
            for (int k = pick(1, 3); k > 0; --k)
                mask |= DayOfMonthBit(pick(0, 1) ? pick(27, 31) : pick(1, 31));
            s = MonthlyDays(begin, hms, pick(1, 12), mask);
            break;
        }
        case 5:
            s = MonthlyKind(begin, hms, pick(1, 12), pick(0, 4), pick(0, 11));
            break;
        case 6:
            s = YearlyDate(begin, hms, pick(1, 12), pick(0, 5) == 0 ? 29 : pick(1, 31));
            break;
        case 7:
            s = YearlyDate(begin, hms, 2, 29);
            break;
        default:
            s = YearlyKind(begin, hms, pick(1, 12), pick(0, 4), pick(0, 11));
    }
    // 0 leaves the schedule without an end rule; the other two values add a run limit or an end
    // date up to about three years after the begin.
    switch (pick(0, 2)) {
        case 1:
            s.EndType = kScheduleEndsAfterRuns;
            s.OccurrencesToEnd = pick(1, 40);
            break;
        case 2:
            s.EndType = kScheduleEndsAtDate;
            s.EndDate = begin + static_cast<int64_t>(pick(0, 3 * 365)) * 86400 + pick(0, 86399);
            break;
        default:
            break;
    }
    return s;
}

TEST_P(ZoneTest, AgreesWithADayByDayWalkOfTheCalendar) {
    // The fixed seed makes a given build repeat the same cases. Another standard library may draw
    // different ones from the same seed.
    std::mt19937 rng(20240304);
    const int64_t horizon = Local(2060, 1, 1);
    for (int c = 0; c < 400; ++c) {
        const CSchedulerBlock s = RandomSchedule(rng);
        const std::vector<int64_t> runs = OracleRuns(s);
        std::vector<int64_t> moments;
        for (int k = 0; k < 8; ++k) {
            // Ranges from 40 days before the begin to five years after it, so calls before the
            // first run are covered as well.
            const int64_t offset =
                std::uniform_int_distribution<int64_t>(-40LL * 86400, 5LL * 366 * 86400)(rng);
            moments.push_back(s.BeginDate + offset);
        }
        // The moments of runs themselves and just after them are the edges.
        for (size_t k = 0; k < runs.size() && k < 45; k += 1 + k / 4) {
            // The step grows with k, picking runs 0, 1, 2, 3, 4, 6, 8, 11 and on to 37. This is
            // dense at the start and still comes near the largest run limit of 40 that
            // RandomSchedule draws.
            moments.push_back(runs[k]);
            moments.push_back(runs[k] + 1);
            moments.push_back(runs[k] - 1);
        }
        for (int64_t now : moments) {
            bool beyond = false;
            const int64_t expected = OracleNext(s, runs, now, beyond);
            const int64_t got = NextRunTime(now, s);
            SCOPED_TRACE("case " + std::to_string(c) + " type " + std::to_string(s.SchedulerType) +
                         " begin " + Show(s.BeginDate) + " now " + Show(now) + " end " +
                         std::to_string(s.EndType));
            if (beyond) {
                // The oracle has no exact answer here, so the check accepts no run at all or one
                // later than the start of 2060.
                EXPECT_TRUE(got == 0 || got > horizon) << Show(got);
            } else {
                // ASSERT ends the test at the first mismatch, as one wrong rule would otherwise be
                // reported for many moments.
                ASSERT_EQ(Show(got), Show(expected));
            }
        }
    }
}

TEST_P(ZoneTest, MinutelyAgreesWithAMinuteByMinuteWalk) {
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int c = 0; c < 60; ++c) {
        CSchedulerBlock s;
        s.SchedulerType = kScheduleMinutely;
        s.BeginDate = Local(2024, pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59));
        s.MinutelyHMS = Local(2001, 1, 1, pick(0, 23), pick(0, 59), pick(0, 59));
        // Up to 1500 minutes, which is more than the 1440 of a day, so a step can pass over a
        // whole date.
        s.MinutelyMinutes = pick(1, 3) == 1 ? pick(1, 5) : pick(1, 1500);
        if (pick(0, 1)) {
            s.EndType = kScheduleEndsAfterRuns;
            s.OccurrencesToEnd = pick(1, 200);
        }
        int h = 0, m = 0, sec = 0;
        TimeOfDay(s.MinutelyHMS, h, m, sec);
        const time_t begin = static_cast<time_t>(s.BeginDate);
        std::tm b{};
        localtime_r(&begin, &b);
        // The first candidate is the time of day from MinutelyHMS on the begin's local date, even
        // if that is before BeginDate.
        const int64_t first = Local(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, h, m, sec);
        for (int k = 0; k < 5; ++k) {
            const int64_t now = first + pick(-3000, 3 * 24 * 60) * 60 + pick(0, 59);
            // Walk the minutes from the first candidate and count the runs on the way.
            int64_t expected = 0;
            int64_t run = 0;
            // Steps through elapsed seconds, not wall-clock time, so after a summer-time change
            // the runs keep their spacing and shift on the clock. The walk ends at the first run
            // that is not before now.
            for (int64_t t = first;; t += 60) {
                if ((t - first) % (int64_t{s.MinutelyMinutes} * 60) != 0)
                    continue;
                // Counted before the comparison with now, so that earlier runs use up the limit as
                // they do in OracleNext.
                ++run;
                if (t >= now) {
                    expected =
                        (s.EndType == kScheduleEndsAfterRuns && run > s.OccurrencesToEnd) ? 0 : t;
                    break;
                }
            }
            SCOPED_TRACE("case " + std::to_string(c) + " now " + Show(now));
            ASSERT_EQ(Show(NextRunTime(now, s)), Show(expected));
        }
    }
}

// Creates every ZoneTest test once per entry of kZones; GetParam hands that entry to SetUp as the
// value of TZ.
INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest, ::testing::ValuesIn(kZones));

}  // namespace
