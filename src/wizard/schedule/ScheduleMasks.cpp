/*
 * Packs check box states into the integer masks that a schedule stores, and unpacks them again for
 * display.
 */
#include "wizard/schedule/ScheduleMasks.h"

#include <cstddef>

#include "model/TaskCodes.h"

int16_t WeekdayMaskOf(const std::array<bool, 7>& sundayToSaturday) {
    int16_t mask = 0;
    // Days count from 1 and the array from 0. Sunday and Saturday checked give 64 + 1 = 65.
    for (int day = 1; day <= 7; ++day) {
        if (sundayToSaturday[std::size_t(day - 1)])
            mask = int16_t(mask | WeekdayBitOf(day));
    }
    return mask;
}

std::array<bool, 7> WeekdaysOf(int16_t mask) {
    std::array<bool, 7> days{};
    for (int day = 1; day <= 7; ++day)
        days[std::size_t(day - 1)] = (mask & WeekdayBitOf(day)) != 0;
    return days;
}

int32_t DayOfMonthMaskOf(const std::array<bool, 31>& days) {
    uint32_t mask = 0;
    // Days 1 and 31 checked give 0x40000001.
    for (bool checked : days)
        mask = (mask << 1) | (checked ? 1u : 0u);
    return int32_t(mask);
}

std::array<bool, 31> DaysOfMonthOf(int32_t mask) {
    std::array<bool, 31> days{};
    for (int day = 1; day <= 31; ++day)
        days[std::size_t(day - 1)] = (mask & DayOfMonthBit(day)) != 0;
    return days;
}
