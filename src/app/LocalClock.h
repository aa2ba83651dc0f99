#pragma once
// GetCurrentLocalTime64: the current time as the program's 64-bit seconds since 1970, taken
// from the clock service of the user interface (UiServices.h), so that tests set it.
// Thread safety: UI thread only.
#include <cstdint>

int64_t GetCurrentLocalTime64();
