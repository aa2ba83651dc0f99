/*
 * Turns UTC seconds into local-time text and works out the zone's standard offset. Times are
 * converted through ToLocal, whose failure the callers turn into an empty text or kTimeFailed.
 * FormatLocalDateTime splits a time into fields and hands them to FormatDateTime, which does not
 * check that they form a real date and takes its names from built-in English tables. FormatTime
 * leaves the layout to strftime instead.
 */
#include "model/TimeHelpers.h"

#include <locale.h>

#include <cstdio>
#include <ctime>

#include "platform/Utf8.h"

// A 32-bit time_t would cut off times after January 2038 in ToLocal's cast.
static_assert(sizeof(time_t) >= 8, "times need a 64-bit time_t");

namespace {

constexpr size_t kMaxFormattedChars = 127;
constexpr int64_t kHalfYearSeconds = 182LL * 24 * 3600;

// False when the year does not fit tm_year; `out` is then not to be used.
bool ToLocal(int64_t time, std::tm& out) {
    const time_t t = static_cast<time_t>(time);
    return localtime_r(&t, &out) != nullptr;
}

std::string Printf02(int32_t value) {
    // Sixteen bytes hold any int32_t: at most 11 characters and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", value);
    return buf;
}

const char* MonthName(int32_t month) {
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return (month >= 1 && month <= 12) ? kNames[month - 1] : "Unknown";
}

const char* DayName(int32_t dayOfWeek) {
    static const char* const kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return (dayOfWeek >= 1 && dayOfWeek <= 7) ? kNames[dayOfWeek - 1] : "Unknown";
}

// Made once, at the first call, and kept for the life of the process. It is null when newlocale
// fails, which FormatTime checks.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

}  // namespace

int GetTimeZoneHours(int32_t& hours) {
    hours = 0;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::tm tm{};
    if (!ToLocal(now, tm))
        return kTimeFailed;
    // The standard offset is the one outside summer time; half a year away is outside it
    // whichever hemisphere the zone lies in.
    if (tm.tm_isdst > 0) {
        // The past half-year is tried first, then the coming one. If neither shows standard time,
        // tm keeps the summer offset.
        std::tm other{};
        if (ToLocal(now - kHalfYearSeconds, other) && other.tm_isdst == 0) {
            tm = other;
        } else if (ToLocal(now + kHalfYearSeconds, other) && other.tm_isdst == 0) {
            tm = other;
        }
    }
    // tm_gmtoff is in seconds east of UTC. For -03:30, -12600 / 60 = -210 and -210 / 60 = -3, as
    // integer division drops the fraction.
    const long minutes = tm.tm_gmtoff / 60;
    hours = static_cast<int32_t>(minutes / 60);
    return kTimeOk;
}

std::string FormatDateTime(int32_t dateFormat, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t dayOfWeek,
                           int32_t timeFormat) {
    const std::string y = std::to_string(year);
    const std::string d = Printf02(day);
    const std::string m = dateFormat == 2 ? Printf02(month) : MonthName(month);

    std::string date;
    if (dateFormat == 1) {
        date = d + " " + m + ", " + y;
    } else if (dateFormat == 2) {
        date = y + "-" + m + "-" + d;
    } else {
        date = m + " " + d + ", " + y;
    }

    const std::string ms = ":" + Printf02(minute) + ":" + Printf02(second);
    std::string time;
    if (timeFormat == 0) {
        time = Printf02(hour) + ms;
    } else if (timeFormat == 1) {
        time = Printf02(hour >= 12 ? hour - 12 : hour) + ms + (hour >= 12 ? " P.M" : " A.M");
    }

    std::string text;
    if (dayOfWeek >= 0) {
        text = DayName(dayOfWeek);
        text += ", ";
    }
    // When timeFormat gives no time, the blank stays and ends the text.
    text += date + " " + time;
    return text;
}

std::string FormatLocalDateTime(int64_t time, int32_t dateFormat, int32_t timeFormat) {
    std::tm tm{};
    if (!ToLocal(time, tm))
        return {};
    // tm counts years from 1900 and months and weekdays from 0: Friday, 5 January 2024 is 124, 0
    // and 5 there and 2024, 1 and 6 here.
    return FormatDateTime(dateFormat, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                          tm.tm_min, tm.tm_sec, tm.tm_wday + 1, timeFormat);
}

std::string FormatTime(const char* pattern, int64_t time) {
    if (pattern == nullptr)
        return {};
    std::tm tm{};
    if (!ToLocal(time, tm))
        return {};
    // Room for 127 characters of four bytes each; a longer result is refused below.
    char buf[kMaxFormattedChars * 4 + 1];
    const locale_t c = CLocale();
    // A result of 0 means an empty text or one too long for the buffer, whose content is then
    // undefined; building the string from n gives "" for both.
    const size_t n = c != locale_t{} ? strftime_l(buf, sizeof buf, pattern, &tm, c)
                                     : std::strftime(buf, sizeof buf, pattern, &tm);
    std::string text(buf, n);
    // Counts characters, not bytes, so 127 multi-byte characters still pass.
    if (CountCodePoints(text) > kMaxFormattedChars)
        return {};
    return text;
}
