#pragma once
// The colour themes' commands: the items of the ribbon's theme button (menu 129).
// Thread safety: constants.
#include "app/frame/FrameIds.h"

struct TThemeCommand {
    int id;
    const char* text;
};
inline constexpr TThemeCommand kThemeCommands[] = {
    {kIdThemeBlue, "Blue Theme"},
    {kIdThemeBlack, "Black Theme"},
    {kIdThemeSilver, "Silver Theme"},
    {kIdThemeAqua, "Aqua Theme"},
};
