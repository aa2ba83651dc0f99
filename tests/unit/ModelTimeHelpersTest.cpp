/*
 * Checks how times become text, both from separate date parts and from UTC seconds converted to
 * local time. Conversions depend on the process-wide TZ variable, so those tests use the
 * PinnedZone fixture and call Pin before converting; the fixture restores the old setting
 * afterwards. Because TZ is shared by the whole process, these tests must not run alongside other
 * threads that read or change it. Expected texts are worked out from two fixed instants, one in
 * January and one in July, so that summer time is covered in both hemispheres.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "model/TaskItemList.h"
#include "model/TimeHelpers.h"

namespace {

// Zones written as POSIX rules, so the tests need no time-zone database.
constexpr const char* kIndia = "IST-5:30";                          // +05:30
// POSIX offsets are what is added to local time to reach UTC, so zones west of Greenwich are
// positive and zones east of it negative. In M3.2.0 the parts are month, week and weekday: the
// second Sunday in March.
constexpr const char* kNewfoundland = "NST3:30NDT,M3.2.0,M11.1.0";  // -03:30, summer
// Week 5 means the last one in the month, and "/3" moves the change to 03:00 from the default of
// 02:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";       // +01, summer +02
// Summer time starts in October and ends in April, so here it is the January instant that falls in
// summer.
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";     // +10, summer +11
// The angle brackets are needed because this zone name contains a sign and digits, which the plain
// form does not allow.
constexpr const char* kNepal = "<+0545>-5:45";                      // +05:45
constexpr const char* kLosAngeles = "PST8PDT,M3.2.0,M11.1.0";       // -08, summer -07

constexpr int64_t kJan5th2024Noon = 1704456000;  // 2024-01-05 12:00:00 UTC, a Friday
constexpr int64_t kJul1st2024Noon = 1719835200;  // 2024-07-01 12:00:00 UTC, a Monday

// Pins TZ for one test and puts the previous value back afterwards.
class PinnedZone : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pointer from getenv may become invalid once setenv runs, so the value is copied into
        // a string before a test pins a zone.
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (hadTz_)
            oldTz_ = old;
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", oldTz_.c_str(), 1);
        } else {
            // An unset TZ and an empty one are different settings, so a variable that did not
            // exist is removed again instead of being set to "".
            unsetenv("TZ");
        }
        // The C library keeps the parsed zone in its own state. Without tzset the pinned zone
        // could stay in effect after the variable has been restored.
        tzset();
    }
    static void Pin(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    bool hadTz_ = false;
    std::string oldTz_;
};

}  // namespace

TEST(ModelTimeHelpers, FormatDateTimeForms) {
    // The weekday counts from 1 for Sunday, and -1 leaves it out. It is taken from the argument
    // and not worked out from the date, so the same 9 March prints as "Sun" or "Sat". An unknown
    // date format falls back to form 0. A month outside 1 to 12 prints as "Unknown" where a name
    // is needed, but as a plain number in form 2. Time format 2 drops the time and keeps the
    // separating space.
    const struct {
        int32_t dateFormat, year, month, day, hour, minute, second, dayOfWeek, timeFormat;
        const char* text;
    } cases[] = {
        {0, 2024, 1, 5, 13, 45, 10, 6, 0, "Fri, Jan 05, 2024 13:45:10"},
        {1, 2024, 1, 5, 13, 45, 10, -1, 0, "05 Jan, 2024 13:45:10"},
        {2, 2024, 1, 5, 13, 45, 10, -1, 1, "2024-01-05 01:45:10 P.M"},
        {0, 2024, 1, 5, 13, 45, 10, -1, 2, "Jan 05, 2024 "},
        {7, 2024, 12, 31, 0, 0, 0, -1, 0, "Dec 31, 2024 00:00:00"},
        {2, 2024, 13, 5, 0, 0, 0, -1, 0, "2024-13-05 00:00:00"},
        {0, 2024, 13, 5, 0, 0, 0, -1, 0, "Unknown 05, 2024 00:00:00"},
        {1, 2024, 0, 5, 0, 0, 0, -1, 0, "05 Unknown, 2024 00:00:00"},
        {2, 2024, 3, 9, 12, 5, 0, -1, 1, "2024-03-09 00:05:00 P.M"},
        {2, 2024, 3, 9, 0, 5, 0, -1, 1, "2024-03-09 00:05:00 A.M"},
        {2, 2024, 3, 9, 23, 59, 59, -1, 1, "2024-03-09 11:59:59 P.M"},
        {2, 2024, 3, 9, 11, 0, 0, 0, 0, "Unknown, 2024-03-09 11:00:00"},
        {2, 2024, 3, 9, 11, 0, 0, 8, 0, "Unknown, 2024-03-09 11:00:00"},
        {2, 2024, 3, 9, 11, 0, 0, 1, 0, "Sun, 2024-03-09 11:00:00"},
        {2, 2024, 3, 9, 11, 0, 0, 7, 0, "Sat, 2024-03-09 11:00:00"},
        {1, 99, 3, 9, 11, 0, 0, -1, 0, "09 Mar, 99 11:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.dateFormat, c.year, c.month, c.day, c.hour, c.minute, c.second,
                                 c.dayOfWeek, c.timeFormat),
                  c.text);
    }
}

TEST_F(PinnedZone, FormatTimeFollowsTheZoneAndItsSummerTime) {
    const char* pattern = "%Y-%m-%d %H:%M:%S";
    // Each pair of rows for a zone shows the offset changing with the season: Berlin turns 12:00
    // UTC into 13:00 in January and 14:00 in July.
    const struct {
        const char* zone;
        int64_t time;
        const char* text;
    } cases[] = {
        {"UTC0", kJan5th2024Noon, "2024-01-05 12:00:00"},
        {kIndia, kJan5th2024Noon, "2024-01-05 17:30:00"},
        {kNepal, kJan5th2024Noon, "2024-01-05 17:45:00"},
        {kNewfoundland, kJan5th2024Noon, "2024-01-05 08:30:00"},
        {kNewfoundland, kJul1st2024Noon, "2024-07-01 09:30:00"},
        {kBerlin, kJan5th2024Noon, "2024-01-05 13:00:00"},
        {kBerlin, kJul1st2024Noon, "2024-07-01 14:00:00"},
        {kSydney, kJan5th2024Noon, "2024-01-05 23:00:00"},
        {kSydney, kJul1st2024Noon, "2024-07-01 22:00:00"},
        // Past 2038 and past 2^32 seconds.
        {"UTC0", 4102444800LL, "2100-01-01 00:00:00"},
        {"UTC0", 4294967296LL + 3600, "2106-02-07 07:28:16"},
        {"UTC0", -86400, "1969-12-31 00:00:00"},
    };
    for (const auto& c : cases) {
        Pin(c.zone);
        EXPECT_EQ(FormatTime(pattern, c.time), c.text) << c.zone << " " << c.time;
    }
}

TEST_F(PinnedZone, FormatTimeLimitsAndLocale) {
    Pin(kBerlin);
    // A null pattern and an empty one both give an empty string, so callers need no check of their
    // own.
    EXPECT_EQ(FormatTime(nullptr, kJan5th2024Noon), "");
    EXPECT_EQ(FormatTime("", kJan5th2024Noon), "");
    // Month and weekday names and the morning mark are the "C" locale's.
    EXPECT_EQ(FormatTime("%a %b %p", kJan5th2024Noon), "Fri Jan PM");
    EXPECT_EQ(FormatTime("%Y%m%d%H%M%S", kJul1st2024Noon), "20240701140000");

    const std::string fits(123, 'x');  // 123 + "2024" = 127 characters
    EXPECT_EQ(FormatTime((fits + "%Y").c_str(), kJan5th2024Noon), fits + "2024");
    // One more "x" makes 128 characters, and the result is then empty, not cut short.
    EXPECT_EQ(FormatTime((fits + "x%Y").c_str(), kJan5th2024Noon), "");
    // 127 characters of two bytes each fit; the limit counts characters, not bytes.
    std::string wide;
    for (int i = 0; i < 127; ++i)
        wide += "\xC3\xA9";
    EXPECT_EQ(FormatTime(wide.c_str(), kJan5th2024Noon), wide);
    EXPECT_EQ(FormatTime((wide + "\xC3\xA9").c_str(), kJan5th2024Noon), "");
}

TEST_F(PinnedZone, TimeZoneHoursCountStandardTimeOnly) {
    // One of Berlin and Sydney is in summer time whenever this runs; both give their
    // standard offset.
    const struct {
        const char* zone;
        int32_t hours;
    } cases[] = {
        {"UTC0", 0},  {kIndia, 5},   {kNepal, 5},       {kNewfoundland, -3},
        {kBerlin, 1}, {kSydney, 10}, {kLosAngeles, -8},
    };
    for (const auto& c : cases) {
        Pin(c.zone);
        // The start value 99 matches no expected offset, so a call that reported success without
        // writing its result would fail the next check.
        int32_t hours = 99;
        EXPECT_EQ(GetTimeZoneHours(hours), kTimeOk) << c.zone;
        // Part hours are dropped towards zero: +05:45 gives 5, and -03:30 gives -3 where rounding
        // down would give -4.
        EXPECT_EQ(hours, c.hours) << c.zone;
    }
}

TEST_F(PinnedZone, LocalDisplayForms) {
    Pin(kBerlin);
    EXPECT_EQ(FormatLocalDateTime(kJul1st2024Noon, 0, 0), "Mon, Jul 01, 2024 14:00:00");
    // 12:00 UTC is 13:00 in Berlin in January, which the twelve-hour form shows as 01:00 P.M. The
    // weekday is derived from the local date here, unlike in FormatDateTime, where the caller
    // supplies it.
    EXPECT_EQ(FormatLocalDateTime(kJan5th2024Noon, 2, 1), "Fri, 2024-01-05 01:00:00 P.M");
    Pin(kIndia);
    EXPECT_EQ(FormatLocalDateTime(kJan5th2024Noon, 1, 0), "Fri, 05 Jan, 2024 17:30:00");
    EXPECT_EQ(NextRunText(kJan5th2024Noon, 1, 1, 0), "Fri, 05 Jan, 2024 17:30:00");
    // For a real time the second argument makes no difference; it matters only when no time is
    // set.
    EXPECT_EQ(NextRunText(kJan5th2024Noon, 0, 1, 0), "Fri, 05 Jan, 2024 17:30:00");
}
