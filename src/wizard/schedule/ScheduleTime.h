#pragma once
// Local time of day of the schedule's "HMS" values and the date pickers of the scheduler page.
// Thread safety: the functions anywhere (they use the process's time zone); the picker on the
// UI thread only.
#include <QDateEdit>
#include <QTime>
#include <cstdint>

// The local hour (0 to 23) and minute (0 to 59) of `time`; 0 and 0 when it cannot be
// converted.
void LocalHourMinute(int64_t time, int& hour, int& minute);

// `time` with its local hour and minute replaced (date and seconds kept), as 64-bit seconds.
// `time` itself when the result cannot be formed.
int64_t WithLocalHourMinute(int64_t time, int hour, int minute);

// A date picker holding a whole moment: it shows the date (short format, calendar drop-down)
// and keeps the time of day it was given, so a date chosen by the user keeps that time.
class CScheduleDatePicker : public QDateEdit {
    Q_OBJECT

  public:
    explicit CScheduleDatePicker(QWidget* parent = nullptr);

    void SetTime(int64_t time);
    // The date shown at the kept time of day, in 64-bit seconds.
    int64_t Time() const;

  private:
    QTime timeOfDay_;
};
