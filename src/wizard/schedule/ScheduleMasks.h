#pragma once
// The weekday and day-of-month masks of a schedule, built from and shown on check boxes.
// Thread safety: pure functions.
#include <array>
#include <cstdint>

// Weekday boxes in their order on the weekly dialog: Sunday first, Saturday last. Sunday is
// bit 64 of WeekWhatDayOfWeek, Saturday bit 1.
int16_t WeekdayMaskOf(const std::array<bool, 7>& sundayToSaturday);
std::array<bool, 7> WeekdaysOf(int16_t mask);

// Day boxes "1st" to "31st": each state shifted in at the low end in day order, so day d is
// bit 31 - d of 32MonthlyDayOfMonth (day 1 = 0x40000000, day 31 = 1; bit 31 never set).
int32_t DayOfMonthMaskOf(const std::array<bool, 31>& days);
std::array<bool, 31> DaysOfMonthOf(int32_t mask);
