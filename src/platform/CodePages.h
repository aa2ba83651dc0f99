#pragma once
// Code page 437 and Windows-1252 conversions of our own (no iconv, no locale).
// Thread safety: pure functions, safe to call from any thread.
//
// Records and messages hold UTF-8. SQL text is bytes and never passes through these
// tables: they serve only where text is exported "as code page 437" or read and written
// in "the ANSI code page" (Windows-1252).
#include <string>
#include <string_view>

// Each byte becomes the code point that code page 437 gives it, encoded as UTF-8.
// Bytes 0x00-0x7F map to ASCII.
std::string Cp437ToUtf8(std::string_view bytes);

// Each code point of the UTF-8 text becomes its code page 437 byte; a code point the code
// page lacks (or an invalid UTF-8 sequence) becomes '?'.
std::string Utf8ToCp437(std::string_view text);

// The same pair for Windows-1252; the five unassigned bytes map to the C1 control points.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view text);
