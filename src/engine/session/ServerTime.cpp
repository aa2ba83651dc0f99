// The server's clock: its current time in a chosen UTC offset, and its own offset.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/session/BackupConnection.h"
#include "model/TextHelpers.h"

namespace {

constexpr int32_t kSecondsPerHour = 3600;

// This computer's standard offset from UTC in whole hours, truncated toward 0 (daylight
// saving not applied).
int32_t LocalStandardOffsetHours() {
    tzset();
    // `timezone` is the standard offset in seconds west of UTC.
    return static_cast<int32_t>(-timezone / kSecondsPerHour);
}

}  // namespace

int ParseDateTime(const std::string& text, int64_t& time) {
    std::string date;
    std::string clock;
    if (SplitHead(text, " ", date, clock) != 0)
        return -1;
    std::vector<std::string> d;
    std::vector<std::string> c;
    if (SplitString(date, "-", d) != 3 || SplitString(clock, ":", c) != 3)
        return -1;
    std::tm tm{};
    tm.tm_year = std::atoi(d[0].c_str()) - 1900;
    tm.tm_mon = std::atoi(d[1].c_str()) - 1;
    tm.tm_mday = std::atoi(d[2].c_str());
    tm.tm_hour = std::atoi(c[0].c_str());
    tm.tm_min = std::atoi(c[1].c_str());
    tm.tm_sec = std::atoi(c[2].c_str());
    tm.tm_isdst = -1;
    time = static_cast<int64_t>(std::mktime(&tm));
    return 0;
}

int CBackupConnection::SelectNow(std::string& now) {
    return QuerySingleValue("SELECT NOW()", now);
}

int CBackupConnection::GetServerNow(int32_t hours, int64_t& time) {
    time = 0;
    if (hours < -12 || hours > 13)
        return -1;
    // NOW() in the session zone '+hours:00' is UTC_TIMESTAMP() moved by those hours: one
    // statement, with no zone to set on the session and give back.
    std::string now;
    const int r =
        QuerySingleValue("SELECT UTC_TIMESTAMP() + INTERVAL " + std::to_string(hours) + " HOUR",
                         now) != 0
            ? -1
            : 0;
    if (r != 0 || now.empty())
        return r;
    int64_t parsed = 0;
    if (ParseDateTime(now, parsed) != 0)
        return -1;
    time = parsed;
    return 0;
}

int CBackupConnection::GetServerNowLocal(int64_t& time) {
    time = 0;
    return GetServerNow(LocalStandardOffsetHours(), time);
}

int CBackupConnection::GetServerTimeZoneSeconds(int32_t& seconds) {
    seconds = 0;
    // Both functions read the statement's one start time, so no clock tick can fall between
    // them, and any offset (half hours, named zones, SYSTEM) comes out exact.
    std::string value;
    if (QuerySingleValue("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())", value) != 0 ||
        value.empty()) {
        return -1;
    }
    seconds = std::atoi(value.c_str());
    return 0;
}

int CBackupConnection::GetServerTimeZone(int32_t& hours) {
    hours = 0;
    int32_t seconds = 0;
    if (GetServerTimeZoneSeconds(seconds) != 0)
        return -1;
    hours = seconds / kSecondsPerHour;
    return 0;
}
