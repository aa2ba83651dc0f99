#pragma once
// UTF-8 decoding and encoding, and UTF-16LE at the edges where a format counts UTF-16 units.
// Thread safety: pure functions, safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[pos]; advances pos past it. An invalid or truncated
// sequence yields U+FFFD and advances one byte. Requires pos < text.size().
char32_t DecodeUtf8At(std::string_view text, size_t& pos);

// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Number of code points in a UTF-8 text (each invalid byte counts as one).
size_t CountCodePoints(std::string_view text);

// The first `count` code points of the text, never cut inside a sequence.
std::string TakeCodePoints(std::string_view text, size_t count);

// The last `count` code points of the text.
std::string LastCodePoints(std::string_view text, size_t count);

// UTF-8 to UTF-16LE bytes (two or four bytes per code point), no byte-order mark or terminator.
std::string Utf8ToUtf16LE(std::string_view text);

// UTF-16LE bytes to UTF-8; an unpaired surrogate becomes U+FFFD, an odd trailing byte is dropped.
std::string Utf16LEToUtf8(std::string_view bytes);

// Number of UTF-16 code units the text takes.
size_t CountUtf16Units(std::string_view text);
