#pragma once
// Numbers as the data files store them: decimal text. Reading follows one rule everywhere:
// optional leading white space, an optional sign, then digits up to the first other
// character; no digits give 0; a value beyond the field's range gives the nearest limit.
// Thread safety: pure functions.
#include <cstdint>
#include <string>
#include <string_view>

int32_t ParseInt32Value(std::string_view text);
int64_t ParseInt64Value(std::string_view text);

std::string FormatInt32Value(int32_t value);    // "%d"
std::string FormatInt64Value(int64_t value);    // "%I64d"
std::string FormatUInt64Value(uint64_t value);  // "%I64u"
