/*
 * Converts between stored seconds and local time, for the hour and minute lists and for the date
 * picker.
 */
#include "wizard/schedule/ScheduleTime.h"

#include <QDateTime>
#include <QLocale>
#include <ctime>

namespace {

// localtime_r fills the caller's structure instead of a shared one, so threads don't overwrite
// each other's result.
bool ToLocal(int64_t time, std::tm& local) {
    const std::time_t t = static_cast<std::time_t>(time);
    return ::localtime_r(&t, &local) != nullptr;
}

}  // namespace

void LocalHourMinute(int64_t time, int& hour, int& minute) {
    std::tm local{};
    if (!ToLocal(time, local)) {
        hour = 0;
        minute = 0;
        return;
    }
    hour = local.tm_hour;
    minute = local.tm_min;
}

int64_t WithLocalHourMinute(int64_t time, int hour, int minute) {
    std::tm local{};
    if (!ToLocal(time, local))
        return time;
    local.tm_hour = hour;
    local.tm_min = minute;
    // Lets mktime work out whether daylight saving applies at the new time; the old flag could
    // shift the result by an hour.
    local.tm_isdst = -1;
    const std::time_t result = std::mktime(&local);
    return result == static_cast<std::time_t>(-1) ? time : static_cast<int64_t>(result);
}

CScheduleDatePicker::CScheduleDatePicker(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    // The short form, but always with the whole year: a two-digit year could not be typed
    // back into the century it came from.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Without this test a format that already has "yyyy" would have both its pairs doubled, giving
    // eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    setDisplayFormat(format);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CScheduleDatePicker::SetTime(int64_t time) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(time);
    setDate(local.date());
    // The editor shows no time, so it is kept here for Time to join to the chosen date.
    timeOfDay_ = local.time();
}

int64_t CScheduleDatePicker::Time() const {
    return QDateTime(date(), timeOfDay_).toSecsSinceEpoch();
}
