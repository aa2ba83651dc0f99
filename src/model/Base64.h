#pragma once
// Base64 (RFC 4648, with padding) of byte strings.
// Thread safety: pure functions.
#include <cstddef>
#include <string>
#include <string_view>

// The Base64 text of `size` bytes at `bytes`, appended to `out`.
void AppendBase64(const unsigned char* bytes, size_t size, std::string& out);

// Decodes Base64 `text` into `out` (emptied first), skipping blanks and line ends, and stops
// once `limit` bytes are out (0: no limit). false at a character that is not Base64 or padding
// that is not at the end.
bool DecodeBase64(std::string_view text, std::string& out, size_t limit = 0);
