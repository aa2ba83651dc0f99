#pragma once
// Appending a text to an open file: every text file of the program (backup files, notices,
// text exports, the work-for file) is written through it.
// Thread safety: keeps no state; safe on any thread (each caller with its own file).
//
// Text is bytes here: SQL and everything read in from a server or a file reach the file
// unchanged, one byte per byte. Text held as UTF-8 that must go out as code page 437 (the text
// exports) is converted by the caller first (Utf8ToCp437, platform/CodePages.h).
#include <cstdint>
#include <string_view>

constexpr int kAppendDone = 0;
constexpr int kAppendFailed = -1;

// Moves to the end of the open file `fd` and writes every byte of `text` (no terminator).
// kAppendDone, also when `fd` is negative (no file: nothing is written); kAppendFailed when
// the file cannot be positioned or written (what was written before the failure stays).
int AppendTextToFile(int fd, std::string_view text);

// Starts writing to the disk the `size` bytes of the open file `fd` at `offset` (written
// before), without waiting for them: a flush of the file at its end (fsync) then waits only for
// what came after. Nothing when the system cannot; the flush then writes it all.
void StartWritingOut(int fd, int64_t offset, int64_t size);
