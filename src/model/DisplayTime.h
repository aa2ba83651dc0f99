#pragma once
// The display form of a stored time in every grid and text export: the local time of the
// value in the date and time formats that the options hold.
// Thread safety: safe on any thread (reads a snapshot of g_SystemOptions).
#include <cstdint>
#include <string>

// Replaces `text` by the local time of `time` (seconds since 1970) formatted with
// FormatDateTime, the options' DataFormat and TimeFormat and the day of the week; "" when the
// time cannot be converted.
void FormatDisplayTime(std::string& text, int64_t time);
