#pragma once
// Local time zone, display forms of dates and times, and formatting of a time with a
// strftime pattern. Times are signed 64-bit seconds since 1970-01-01 00:00:00 UTC; local
// time follows the process's time zone (TZ). Formatting always uses the "C" locale, whatever
// setlocale the user interface made.
// Thread safety: pure functions on the caller's thread. A change of TZ needs tzset() before
// these functions see it.
#include <cstdint>
#include <string>

constexpr int kTimeOk = 0;
constexpr int kTimeFailed = -1;

// Standard offset of the local time zone from UTC in whole hours, truncated toward zero;
// summer time is not counted (+05:30 gives 5, -03:30 gives -3, Berlin in July gives 1).
// kTimeOk with the hours, or kTimeFailed with hours 0 when the local time is unknown.
int GetTimeZoneHours(int32_t& hours);

// Display text of a local time. dateFormat is the DataFormat option: 1 "05 Jan, 2024",
// 2 "2024-01-05", 0 and any other value "Jan 05, 2024" (a month outside 1-12 shows
// "Unknown", or its number with format 2). timeFormat is the TimeFormat option: 0
// "13:45:10", 1 "01:45:10 P.M" (noon and midnight show hour 00), any other value nothing.
// dayOfWeek is 1 (Sunday) to 7 (Saturday) and puts "Fri, " in front; negative for none; 0 or
// more than 7 shows "Unknown, ". Date and time are always joined by one blank.
std::string FormatDateTime(int32_t dateFormat, int32_t year, int32_t month, int32_t day,
                           int32_t hour, int32_t minute, int32_t second, int32_t dayOfWeek,
                           int32_t timeFormat);

// The local time of `time` in FormatDateTime's form, with its day of week; "" when the time
// cannot be converted.
std::string FormatLocalDateTime(int64_t time, int32_t dateFormat, int32_t timeFormat);

// The local time of `time` formatted with a strftime pattern ("%Y-%m-%d %H:%M:%S"). "" when
// the pattern is null, the time cannot be converted, or the result would be longer than 127
// characters.
std::string FormatTime(const char* pattern, int64_t time);
