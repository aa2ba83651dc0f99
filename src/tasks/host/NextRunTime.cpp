/*
 * Works out when a schedule runs next, and offers calendar helpers for strict date conversion and
 * for day and week masks. Dates are handled as plain day numbers; the C library's local-time
 * conversion comes in only where a moment is split into a local date and time of day or put
 * together from them. NextRunTime takes the begin day and time of day from the schedule, then
 * either steps in fixed seconds for minutely schedules or lets DayRule find the run day, which is
 * turned back into a time. DayRule must be initialised with success before it is queried, since
 * its divisors and masks are checked only there. The end date and run count are applied last, to
 * the candidate found.
 */
#include "tasks/host/NextRunTime.h"

#include <bit>
#include <optional>

// Years up to kMaxYear lie far beyond 2038, where a 32-bit count of seconds ends.
static_assert(sizeof(time_t) >= 8, "run times need a 64-bit time_t");

namespace {

// Both conversion directions refuse local years outside these bounds, and the month search stops
// at the upper one.
constexpr int32_t kMinYear = 1900;
constexpr int32_t kMaxYear = 9999;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerMinute = 60;
// A schedule whose chosen days do not occur in this many of its months in a row never runs.
constexpr int kMaxMonthMoves = 1000;
// Seven bits, one for each weekday: Sunday is 64 and Saturday is 1.
constexpr int32_t kAllWeekdays = 127;

// Dates are counted as days since 1970-01-01 in the Gregorian calendar ("day numbers"): pure
// arithmetic, independent of the time zone, which only enters where a date and a time of day
// become a time.
struct CivilDate {
    int32_t year;
    int32_t month;  // 1 to 12
    int32_t day;    // 1 to 31
};

// C++ division rounds toward zero, which would put days before 1970 in the wrong week or era. This
// rounds down: -1 / 7 gives 0 with remainder -1, so the result becomes -1. The divisor must not be
// 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1 even for a negative a: FloorMod(-1, 7) is 6.
int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

// Years are counted from March, so that the leap day comes last and needs no special case; January
// and February belong to the year before. An era is 400 years or 146097 days. For 1970-01-01, y is
// 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0. The day is not
// checked against the month's length.
int64_t DayNumber(int32_t year, int32_t month, int32_t day) {
    const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DayNumber, through the same March-based years and 400-year eras.
CivilDate DateOf(int64_t dayNumber) {
    const int64_t z = dayNumber + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: doe 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, where leaving it out would
    // give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula of DayNumber: doy 306 gives 1532 / 153 = 10, which is January, and
    // the day comes out as 306 - 306 + 1 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
int32_t WeekdayOf(int64_t dayNumber) {
    // Day 0 gives 4, Thursday. The floor variant keeps earlier days in range: day -5 gives 6,
    // Saturday.
    return static_cast<int32_t>(FloorMod(dayNumber + 4, 7));
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int32_t DaysInMonth(int64_t year, int32_t month) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDays[month - 1];
}

// The WeekWhatDayOfWeek bit of weekday w (0 Sunday): 64 >> w.
int32_t BitOfWeekday(int32_t weekday) {
    return 64 >> weekday;
}

// Months are counted as year * 12 + (month - 1).
int64_t MonthIndex(int64_t year, int32_t month) {
    // April 2024 is 2024 * 12 + 3 = 24291. Consecutive months differ by 1 across year ends, so
    // month steps are plain additions; the two functions below take the index apart again.
    return year * 12 + (month - 1);
}
int32_t YearOfMonthIndex(int64_t m) {
    return static_cast<int32_t>(FloorDiv(m, 12));
}
int32_t MonthOfMonthIndex(int64_t m) {
    return static_cast<int32_t>(FloorMod(m, 12)) + 1;
}

// The local date and time of day of a time.
bool LocalDayAndTime(int64_t time, int64_t& dayNumber, int64_t& secondOfDay) {
    // On failure both outputs keep their former values, so callers must test the result before
    // using them.
    const time_t t = static_cast<time_t>(time);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    const int64_t year = int64_t{tm.tm_year} + 1900;
    if (year < kMinYear || year > kMaxYear)
        return false;
    dayNumber = DayNumber(static_cast<int32_t>(year), tm.tm_mon + 1, tm.tm_mday);
    secondOfDay = int64_t{tm.tm_hour} * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return true;
}

// mktime of a local date and time of day under a summer-time guess; none when the C
// library fails.
std::optional<int64_t> MakeLocal(const CivilDate& date, int64_t secondOfDay, int isDst,
                                 std::tm& out) {
    // A forced isDst makes mktime read the wall-clock time under that offset and normalise `out`.
    // A wrong guess therefore yields a shifted time instead of an error, which is why LocalTimeAt
    // converts the result back.
    out = std::tm{};
    out.tm_year = date.year - 1900;
    out.tm_mon = date.month - 1;
    out.tm_mday = date.day;
    out.tm_hour = static_cast<int>(secondOfDay / 3600);
    out.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out.tm_sec = static_cast<int>(secondOfDay % 60);
    out.tm_isdst = isDst;
    out.tm_wday = -1;  // mktime's result -1 is also a valid time: an untouched tm_wday tells
    const time_t t = mktime(&out);
    // A successful mktime sets the weekday to 0 to 6, so the planted -1 survives only a failure.
    if (out.tm_wday < 0)
        return std::nullopt;
    return static_cast<int64_t>(t);
}

// The time of a local date at a time of day; none when it cannot be represented. The C
// library's choice for a wall-clock time that occurs twice or not at all depends on what it
// converted before, so both readings are tried: a time that occurs twice is taken at its
// first occurrence, and one that a change of offset skips lies that far after the change.
std::optional<int64_t> LocalTimeAt(int64_t dayNumber, int64_t secondOfDay) {
    // With clocks going from UTC+1 to UTC+2 at 02:00, a skipped 02:30 reads as 03:30 under guess 0
    // and as 01:30 under guess 1. Neither shows 02:30, so the later one, 03:30, is taken. When
    // clocks go back, both readings of 02:30 are exact and the earlier wins.
    const CivilDate date = DateOf(dayNumber);
    if (date.year < kMinYear || date.year > kMaxYear)
        return std::nullopt;
    std::optional<int64_t> earliestExact;
    std::optional<int64_t> latest;
    for (int isDst : {0, 1}) {
        std::tm tm{};
        const std::optional<int64_t> t = MakeLocal(date, secondOfDay, isDst, tm);
        if (!t)
            continue;
        if (!latest || *t > *latest)
            latest = t;
        // A reading is exact only when converting it back shows the same date and time of day.
        // This drops the guess that does not apply on that date.
        const time_t back = static_cast<time_t>(*t);
        std::tm shown{};
        if (localtime_r(&back, &shown) != nullptr && shown.tm_year == date.year - 1900 &&
            shown.tm_mon == date.month - 1 && shown.tm_mday == date.day &&
            int64_t{shown.tm_hour} * 3600 + shown.tm_min * 60 + shown.tm_sec == secondOfDay &&
            (!earliestExact || *t < *earliestExact))
            earliestExact = t;
    }
    if (earliestExact)
        return earliestExact;
    if (latest)
        return latest;
    // Reached only when mktime failed under both forced guesses; -1 leaves the choice of summer
    // time to the library.
    std::tm tm{};
    return MakeLocal(date, secondOfDay, -1, tm);
}

// The (n + 1)-th day of kind `kind` in a month, or the last one for n = kLastOfMonth; 0 for a
// kind or n outside their ranges.
int32_t NthDayOfKind(int32_t year, int32_t month, int32_t n, int32_t kind) {
    // The kinds tested below are the header's codes 0 to 4; 5 to 11 go to the default case, where
    // 5 becomes weekday 0, Sunday.
    if (n < 0 || n > kLastOfMonth || kind < kKindAnyDay || kind > kKindSaturday)
        return 0;
    const int32_t first = WeekdayOf(DayNumber(year, month, 1));
    const int32_t last = DaysInMonth(year, month);
    auto matches = [&](int32_t day) {
        const int32_t weekday = (first + day - 1) % 7;
        switch (kind) {
            case 0:
                return true;
            case 1:
                return weekday >= 1 && weekday <= 5;
            case 2:
                return weekday == 0 || weekday == 6;
            case 3:
                return day % 2 == 0;
            case 4:
                return day % 2 == 1;
            default:
                return weekday == kind - kKindSunday;
        }
    };
    if (n == kLastOfMonth) {
        for (int32_t day = last; day >= 1; --day) {
            if (matches(day))
                return day;
        }
        return 0;
    }
    int32_t seen = 0;
    for (int32_t day = 1; day <= last; ++day) {
        // The counter advances only on matching days. In a month that begins on a Friday, the
        // Sundays are 3, 10 and so on: n = 1 passes over day 3 with seen 0 and returns 10.
        if (matches(day) && seen++ == n)
            return day;
    }
    return 0;
}

// Day masks inside this file: bit d - 1 for day d.
uint32_t AllDaysOf(int32_t year, int32_t month) {
    // The shift is at most 31, so unsigned 32-bit arithmetic suffices: 31 days give 0x7FFFFFFF.
    return (uint32_t{1} << DaysInMonth(year, month)) - 1;
}

// Which days a day-based schedule runs on. Periodic kinds are anchored at the begin date.
class DayRule {
  public:
    // False when the schedule's settings cannot select any day.
    bool Init(const CSchedulerBlock& s, int64_t beginDay) {
        // The settings are stored before they are checked, so after a false result the object is
        // partly filled and must not be queried. The positive steps enforced below are later used
        // as divisors.
        s_ = s;
        beginDay_ = beginDay;
        const CivilDate begin = DateOf(beginDay);
        beginMonth_ = MonthIndex(begin.year, begin.month);
        switch (s.SchedulerType) {
            case kScheduleDaily:
                if (s.DailyType == kDailyEveryNDays) {
                    kind_ = Kind::kEveryNDays;
                    return s.DailyDays > 0;
                }
                kind_ = Kind::kMonths;
                monthStep_ = 1;
                return s.DailyType == kDailyOnKindOfDay && s.DailyWhatDay >= kDailyEveryDay &&
                       s.DailyWhatDay <= kDailyOddDays;
            case kScheduleWeekly:
                // Bits outside the seven weekdays are dropped first, so a value made only of such
                // bits counts as no choice. NextWeeklyDay relies on at least one bit being set.
                weekdays_ = s.WeekWhatDayOfWeek & kAllWeekdays;
                if (weekdays_ == 0)
                    return false;
                if (s.WeeklyType == kWeeklyEveryNWeeks) {
                    kind_ = Kind::kEveryNWeeks;
                    // Weeks are counted from this Sunday, which may lie before the begin day: a
                    // Wednesday begin day goes back 3 days.
                    weekStart_ = beginDay - WeekdayOf(beginDay);
                    return s.WeeklyWeeks > 0;
                }
                kind_ = Kind::kMonths;
                monthStep_ = 1;
                return s.WeeklyType == kWeeklyWeekOfMonth && s.WeekWhatNumber >= 0 &&
                       s.WeekWhatNumber <= kLastOfMonth;
            case kScheduleMonthly:
                kind_ = Kind::kMonths;
                if (s.MonthlyType == kMonthlyOnDays) {
                    monthStep_ = s.MonthlyMonths;
                    // Day 1 is bit 30 and day 31 is bit 0, so bit 31 stands for no day and cannot
                    // make the choice valid alone.
                    return monthStep_ > 0 && (s.MonthlyDayOfMonth & 0x7FFFFFFF) != 0;
                }
                monthStep_ = s.MonthlyEveryMonths;
                return s.MonthlyType == kMonthlyNthDayOfKind && monthStep_ > 0 &&
                       s.MonthlyWhatNumberWeek >= 0 && s.MonthlyWhatNumberWeek <= kLastOfMonth &&
                       s.MonthlyWhatDayOfWeek >= kKindAnyDay &&
                       s.MonthlyWhatDayOfWeek <= kKindSaturday;
            case kScheduleYearly: {
                kind_ = Kind::kMonths;
                monthStep_ = 12;
                int32_t month = 0;
                if (s.YearlyType == kYearlyOnDate) {
                    month = s.YearWhatMonth;
                    // Only the general range is checked. Day 31 in April passes here, gives an
                    // empty mask in every year, and ends as no run day in NextDayByMonths.
                    if (s.YearWhatDay < 1 || s.YearWhatDay > 31)
                        return false;
                } else if (s.YearlyType == kYearlyNthDayOfKind) {
                    month = s.YearWhatMonthOfSomeDay;
                    if (s.YearWhatNumberWeek < 0 || s.YearWhatNumberWeek > kLastOfMonth ||
                        s.YearWhatDayOfWeek < kKindAnyDay || s.YearWhatDayOfWeek > kKindSaturday)
                        return false;
                } else {
                    return false;
                }
                if (month < 1 || month > 12)
                    return false;
                // The yearly month falls into the begin month's cycle at this offset.
                yearlyMonthOffset_ = month - 1;
                return true;
            }
            default:
                return false;
        }
    }

    // The first run day at or after `from` (not before the begin day); none when there is
    // none within the search bound.
    std::optional<int64_t> NextRunDay(int64_t from) const {
        // Keeps the distances from the begin day non-negative in the branches below.
        if (from < beginDay_)
            from = beginDay_;
        switch (kind_) {
            case Kind::kEveryNDays: {
                const int64_t step = s_.DailyDays;
                // Rounds up to the next multiple of the step. With begin day 100, step 3 and from
                // 104, k is (4 + 2) / 3 = 2, so the result is 106.
                const int64_t k = FloorDiv(from - beginDay_ + step - 1, step);
                return beginDay_ + k * step;
            }
            case Kind::kEveryNWeeks:
                return NextWeeklyDay(from);
            case Kind::kMonths:
                return NextDayByMonths(from);
        }
        return std::nullopt;
    }

    // The number of run days from the begin day through `day` (itself a run day), or a
    // number above `limit` when there are more than `limit`.
    int64_t CountRunDays(int64_t day, int64_t limit) const {
        // The first two kinds are computed directly and ignore `limit`; only the walk over months
        // uses it to stop early.
        switch (kind_) {
            case Kind::kEveryNDays:
                // The distance is an exact multiple of the step because `day` is a run day; the 1
                // counts the begin day itself.
                return (day - beginDay_) / s_.DailyDays + 1;
            case Kind::kEveryNWeeks: {
                // Every active week up to the day's week holds all chosen weekdays, except the
                // ones before the begin day in the first week and after the day in its week.
                const int64_t week = (day - WeekdayOf(day) - weekStart_) / 7;
                // Takes Monday, Wednesday and Friday of every week, beginning on a Wednesday, with
                // `day` the following Monday: 2 active weeks of 3 days make 6, less the Monday
                // before the begin day, less the Wednesday and Friday after `day`, which leaves 3.
                const int64_t activeWeeks = week / s_.WeeklyWeeks + 1;
                const int32_t perWeek = std::popcount(static_cast<uint32_t>(weekdays_));
                // The shifted mask holds the begin weekday through Saturday: for Wednesday, 127 >>
                // 3 is 15. Its complement picks the chosen days before it.
                const int32_t beforeBegin = weekdays_ & ~(kAllWeekdays >> WeekdayOf(beginDay_));
                const int32_t afterDay = weekdays_ & (kAllWeekdays >> (WeekdayOf(day) + 1));
                return activeWeeks * perWeek - std::popcount(static_cast<uint32_t>(beforeBegin)) -
                       std::popcount(static_cast<uint32_t>(afterDay));
            }
            case Kind::kMonths: {
                const CivilDate end = DateOf(day);
                const int64_t endMonth = MonthIndex(end.year, end.month);
                int64_t count = 0;
                for (int64_t m = FirstActiveMonth(beginMonth_); m <= endMonth; m += monthStep_) {
                    const int32_t year = YearOfMonthIndex(m);
                    const int32_t month = MonthOfMonthIndex(m);
                    uint32_t mask = MonthMask(year, month);
                    // Begin month and end month may be the same, in which case both trims apply. A
                    // begin day of 10 clears the bits of days 1 to 9.
                    if (m == beginMonth_)
                        mask &= ~((uint32_t{1} << (DateOf(beginDay_).day - 1)) - 1);
                    if (m == endMonth)
                        mask &= (uint64_t{1} << end.day) - 1;
                    count += std::popcount(mask);
                    // The caller only compares the count with the limit, so the exact number above
                    // it does not matter.
                    if (count > limit)
                        return count;
                }
                return count;
            }
        }
        return 0;
    }

  private:
    // Steps of days and weeks run on across month ends and are plain arithmetic; the other choices
    // depend on the month and are evaluated as one day mask per month.
    enum class Kind { kEveryNDays, kEveryNWeeks, kMonths };

    std::optional<int64_t> NextWeeklyDay(int64_t from) const {
        const int64_t period = s_.WeeklyWeeks;
        const int64_t week = (from - WeekdayOf(from) - weekStart_) / 7;
        // Active weeks are the multiples of the period, with week 0 holding the begin day. Only
        // the rest of this week, up to Saturday, is searched.
        if (week % period == 0) {
            for (int32_t weekday = WeekdayOf(from); weekday <= 6; ++weekday) {
                if (weekdays_ & BitOfWeekday(weekday))
                    return from + (weekday - WeekdayOf(from));
            }
        }
        // Skips to the next multiple even when the current week is active but has no chosen day
        // left: with period 2, weeks 2 and 3 both lead to week 4.
        const int64_t nextActive = (week / period + 1) * period;
        // The shift puts Sunday's bit at the top of the byte, so the leading zeros are the weekday
        // number: Monday alone is 32, shifted 64, giving 1.
        const int32_t firstWeekday = std::countl_zero(static_cast<uint8_t>(weekdays_ << 1));
        return weekStart_ + nextActive * 7 + firstWeekday;
    }

    // The first month at or after m that the schedule's month cycle includes.
    int64_t FirstActiveMonth(int64_t m) const {
        // A yearly cycle starts at the first occurrence of its month at or after the begin month.
        // For a begin in October and a run month of March, FloorMod(2 - 9, 12) is 5, hence March
        // of the next year. Other cycles start in the begin month itself.
        const int64_t anchor =
            beginMonth_ +
            (s_.SchedulerType == kScheduleYearly
                 ? FloorMod(yearlyMonthOffset_ - (MonthOfMonthIndex(beginMonth_) - 1), 12)
                 : 0);
        if (m <= anchor)
            return anchor;
        // Rounds the distance up to a whole number of steps: 4 months past the anchor with step 3
        // gives 6.
        return anchor + (m - anchor + monthStep_ - 1) / monthStep_ * monthStep_;
    }

    std::optional<int64_t> NextDayByMonths(int64_t from) const {
        const CivilDate start = DateOf(from);
        const int64_t fromMonth = MonthIndex(start.year, start.month);
        int64_t m = FirstActiveMonth(fromMonth);
        // The bound ends the search for dates that never occur, such as day 31 every twelve months
        // from April, whose masks are all empty.
        for (int moves = 0; moves <= kMaxMonthMoves; ++moves, m += monthStep_) {
            const int32_t year = YearOfMonthIndex(m);
            if (year > kMaxYear)
                break;
            const int32_t month = MonthOfMonthIndex(m);
            uint32_t mask = MonthMask(year, month);
            // Days before the start are cut only in the starting month; if the cycle's first
            // active month is later, its whole mask counts.
            if (m == fromMonth)
                mask &= ~((uint32_t{1} << (start.day - 1)) - 1);
            // The lowest set bit is the earliest day, and bit 0 is day 1.
            if (mask != 0)
                return DayNumber(year, month, std::countr_zero(mask) + 1);
        }
        return std::nullopt;
    }

    // The run days of one month of the cycle.
    uint32_t MonthMask(int32_t year, int32_t month) const {
        // Bits are set for existing days only. The begin day and the search start are not
        // considered here; the callers trim the mask for them. An empty mask means that the month
        // has no run.
        const uint32_t all = AllDaysOf(year, month);
        const int32_t first = WeekdayOf(DayNumber(year, month, 1));
        auto byWeekday = [&](auto&& keep) {
            uint32_t mask = 0;
            for (int32_t day = 1; day <= DaysInMonth(year, month); ++day) {
                if (keep(day, (first + day - 1) % 7))
                    mask |= uint32_t{1} << (day - 1);
            }
            return mask;
        };
        switch (s_.SchedulerType) {
            case kScheduleDaily:
                switch (s_.DailyWhatDay) {
                    case kDailyEveryDay:
                        return all;
                    case kDailyWorkdays:
                        return byWeekday([](int32_t, int32_t w) { return w >= 1 && w <= 5; });
                    case kDailyWeekendDays:
                        return byWeekday([](int32_t, int32_t w) { return w == 0 || w == 6; });
                    case kDailyEvenDays:
                        return all & 0xAAAAAAAAu;  // bit d - 1 for even d
                    // Init has refused other values, so this is the odd-days choice: bits 0, 2, 4
                    // and so on are days 1, 3, 5.
                    default:
                        return all & 0x55555555u;
                }
            case kScheduleWeekly: {
                int32_t week = s_.WeekWhatNumber;
                // The last week is the calendar week of the month's last day. A 31-day month that
                // begins on a Friday has (30 + 5) / 7 = 5, while a 28-day month that begins on a
                // Sunday has 3, the same as the fourth week.
                if (week == kLastOfMonth)
                    week = (DaysInMonth(year, month) - 1 + first) / 7;
                // Weeks are calendar weeks from Sunday to Saturday, not the n-th occurrence of a
                // weekday. If the month begins on a Friday, week 0 holds just days 1 and 2, so a
                // choice of Monday gives no run in that month.
                return byWeekday([&](int32_t day, int32_t w) {
                    return (day - 1 + first) / 7 == week && (weekdays_ & BitOfWeekday(w)) != 0;
                });
            }
            case kScheduleMonthly: {
                if (s_.MonthlyType == kMonthlyOnDays) {
                    // 32MonthlyDayOfMonth has day d at bit 31 - d.
                    uint32_t mask = 0;
                    const uint32_t chosen = static_cast<uint32_t>(s_.MonthlyDayOfMonth);
                    for (int32_t day = 1; day <= 31; ++day) {
                        if (chosen & (uint32_t{1} << (31 - day)))
                            mask |= uint32_t{1} << (day - 1);
                    }
                    // A chosen day that the month lacks is dropped, not moved to the month's end:
                    // day 31 gives nothing in April.
                    return mask & all;
                }
                const int32_t day =
                    NthDayOfKind(year, month, s_.MonthlyWhatNumberWeek, s_.MonthlyWhatDayOfWeek);
                // Day 0 means no match and must not reach the shift, whose count would be
                // negative.
                return day > 0 ? uint32_t{1} << (day - 1) : 0;
            }
            case kScheduleYearly: {
                if (s_.YearlyType == kYearlyOnDate) {
                    // A yearly 29 February thus runs in leap years only.
                    if (s_.YearWhatDay > DaysInMonth(year, month))
                        return 0;
                    return uint32_t{1} << (s_.YearWhatDay - 1);
                }
                const int32_t day =
                    NthDayOfKind(year, month, s_.YearWhatNumberWeek, s_.YearWhatDayOfWeek);
                return day > 0 ? uint32_t{1} << (day - 1) : 0;
            }
            default:
                return 0;
        }
    }

    CSchedulerBlock s_;
    Kind kind_ = Kind::kMonths;
    int64_t beginDay_ = 0;
    int64_t beginMonth_ = 0;
    int64_t weekStart_ = 0;  // the Sunday of the begin day's week
    // WeekWhatDayOfWeek reduced to its seven bits; filled for weekly schedules only.
    int32_t weekdays_ = 0;
    int64_t monthStep_ = 1;
    // The yearly month counted from 0 for January; FirstActiveMonth turns it into a distance from
    // the begin month.
    int32_t yearlyMonthOffset_ = 0;
};

// The result is a full time of which the caller keeps only the local time of day. NextRunTime
// checks the type's range before it calls this, and the default case serves the yearly kind.
int64_t HmsOf(const CSchedulerBlock& s) {
    switch (s.SchedulerType) {
        case kScheduleMinutely:
            return s.MinutelyHMS;
        case kScheduleDaily:
            return s.DailyHMS;
        case kScheduleWeekly:
            return s.WeeklyHMS;
        case kScheduleMonthly:
            return s.MonthlyHMS;
        default:
            return s.YearlyHMS;
    }
}

}  // namespace

int64_t NextRunTime(int64_t now, const CSchedulerBlock& s) {
    // A `now` equal to the end date still passes, as does a run exactly at the end date in the
    // last check.
    if (s.EndType == kScheduleEndsAtDate && now > s.EndDate)
        return 0;
    if (s.SchedulerType < kScheduleMinutely || s.SchedulerType > kScheduleYearly)
        return 0;

    int64_t beginDay = 0;
    int64_t ignored = 0;
    int64_t timeOfDay = 0;
    if (!LocalDayAndTime(s.BeginDate, beginDay, ignored) ||
        !LocalDayAndTime(HmsOf(s), ignored, timeOfDay))
        return 0;
    // The begin date at the run's time of day. For day-based kinds this need not be a run day; it
    // only decides whether the search starts at the begin day or at `now`.
    const std::optional<int64_t> first = LocalTimeAt(beginDay, timeOfDay);
    if (!first)
        return 0;

    int64_t result = 0;
    int64_t runNumber = 1;
    const bool countRuns = s.EndType == kScheduleEndsAfterRuns;
    if (s.SchedulerType == kScheduleMinutely) {
        if (s.MinutelyMinutes <= 0)
            return 0;
        const int64_t step = int64_t{s.MinutelyMinutes} * kSecondsPerMinute;
        result = *first;
        if (now > *first) {
            // Rounds up, so a `now` exactly on a run returns that run. With a step of 600 seconds
            // and 1250 elapsed, steps is 1849 / 600 = 3: the run is 1800 seconds after the first
            // and is number 4.
            const int64_t steps = (now - *first + step - 1) / step;
            result = *first + steps * step;
            runNumber = steps + 1;
        }
    } else {
        DayRule rule;
        if (!rule.Init(s, beginDay))
            return 0;
        int64_t fromDay = beginDay;
        if (now > *first) {
            int64_t nowDay = 0;
            if (!LocalDayAndTime(now, nowDay, ignored))
                return 0;
            const std::optional<int64_t> today = LocalTimeAt(nowDay, timeOfDay);
            // Today still qualifies while its run time is not before `now`. Otherwise, or when
            // today's time cannot be built, the search starts tomorrow.
            fromDay = (today && *today >= now) ? nowDay : nowDay + 1;
        }
        const std::optional<int64_t> day = rule.NextRunDay(fromDay);
        if (!day)
            return 0;
        const std::optional<int64_t> at = LocalTimeAt(*day, timeOfDay);
        if (!at)
            return 0;
        result = *at;
        // Counted only when the end depends on it, since month-based rules walk every active month
        // from the begin date.
        if (countRuns)
            runNumber = rule.CountRunDays(*day, s.OccurrencesToEnd);
    }

    // Run numbers start at 1, so an OccurrencesToEnd of 0 yields no run at all.
    if (countRuns && runNumber > s.OccurrencesToEnd)
        return 0;
    if (s.EndType == kScheduleEndsAtDate && result > s.EndDate)
        return 0;
    return result;
}

int64_t MakeTimeStrict(std::tm& date) {
    // mktime normalises its argument in place, so the requested fields are kept for the
    // comparison. The caller's `date` is changed even when the result is 0.
    std::tm wanted = date;
    date.tm_isdst = -1;
    date.tm_wday = -1;
    const time_t t = mktime(&date);
    if (date.tm_wday < 0)
        return 0;
    // Any moved field shows that the date did not exist as given: 30 February 2023 comes back as 2
    // March.
    if (date.tm_sec != wanted.tm_sec || date.tm_min != wanted.tm_min ||
        date.tm_hour != wanted.tm_hour || date.tm_mday != wanted.tm_mday ||
        date.tm_mon != wanted.tm_mon || date.tm_year != wanted.tm_year)
        return 0;
    return static_cast<int64_t>(t);
}

int32_t ValidMonthDaysMask(int32_t year, int32_t month) {
    // Must come before DaysInMonth, which indexes its table by month.
    if (month < 1 || month > 12)
        return 0;
    int32_t mask = 0;
    for (int32_t day = 1; day <= DaysInMonth(year, month); ++day)
        mask |= DayOfMonthBit(day);
    return mask;
}

int32_t WeekdayMaskOfMonthWeek(int32_t year, int32_t month, int32_t week, int32_t& firstDay,
                               int32_t& lastDay) {
    // Cleared before the checks, so every early return leaves both days at 0.
    firstDay = 0;
    lastDay = 0;
    if (month < 1 || month > 12 || week < 0)
        return 0;
    const int32_t first = WeekdayOf(DayNumber(year, month, 1));
    const int32_t last = DaysInMonth(year, month);
    const int32_t a = 7 * week - first;  // day number before the week's Sunday
    // Also catches week numbers that are too high. If the month begins on a Friday, week 5 has a =
    // 30: day 31 exists in a 31-day month, but a 30-day month returns 0.
    if (a + 1 > last)
        return 0;
    // Cuts the week to the month. With a Friday start, week 0 has a = -5 and covers days 1 to 2,
    // and week 1 has a = 2 and covers days 3 to 9.
    firstDay = a < 0 ? 1 : a + 1;
    lastDay = a + 7 <= last ? a + 7 : last;
    int32_t mask = 0;
    for (int32_t day = firstDay; day <= lastDay; ++day)
        mask |= BitOfWeekday((first + day - 1) % 7);
    return mask;
}
