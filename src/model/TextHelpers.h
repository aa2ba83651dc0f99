#pragma once
// Text helpers on UTF-8 strings. Positions are byte offsets; a search that finds nothing
// gives -1. Searches are exact and case-sensitive unless a function says otherwise; case
// folding is ASCII-only. Thread safety: pure functions.
#include <string>
#include <string_view>
#include <vector>

// Position of the first occurrence of `what` in `text` (0 for an empty `what`), or -1.
int FindText(std::string_view text, std::string_view what);

// 1 when equal ignoring ASCII letter case, else 0. Both names are kept: the narrow and the
// wide form of the same comparison.
int EqualsNoCaseA(std::string_view a, std::string_view b);
int EqualsNoCase(std::string_view a, std::string_view b);

std::string ToLower(std::string_view text);

// Replaces the first occurrence of `what` at or after `start`. Returns 0 and puts the result
// into `out` when found; otherwise -1 with `out` = `text` unchanged. `out` may be `text`.
int ReplaceFirstFrom(const std::string& text, std::string_view what, std::string_view with,
                     size_t start, std::string& out);
// ReplaceFirstFrom from position 0.
int ReplaceFirst(const std::string& text, std::string_view what, std::string_view with,
                 std::string& out);

// Every occurrence replaced, scanning on after each inserted replacement. An empty `what`
// leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

// 0 with head and rest set when `sep` occurs; -1 with both untouched when it does not.
// The outs may alias `text`.
int SplitHead(const std::string& text, std::string_view sep, std::string& head, std::string& rest);

// Pieces between separators, empty pieces kept; returns their number (separators + 1).
// An empty separator gives the whole text as one piece.
int SplitString(const std::string& text, std::string_view sep, std::vector<std::string>& pieces);

// A name from a file or an archive as a record shows it: every control byte (below 0x20, and
// 0x7F) as "\xNN" with two upper-case hexadecimal digits, so that a line feed in a name never
// makes a line of its own in a run log or on a terminal. Other bytes stay as they are.
std::string PrintableName(std::string_view name);

// A record's text as records keep and show it (run logs, error reports, run-task's output, the
// error lines of a run's error text): one line. Line feeds, carriage returns and the other
// control bytes but tab, and each byte that is not part of valid UTF-8, are written "\xNN" as
// PrintableName writes them; every other byte stays. So no part of a statement or a server's
// message can pass for a record line of its own, or move a terminal's cursor; a text that holds
// none of those bytes (any text already made so) comes back as it is.
std::string ShownRecordText(std::string_view text);

// The C escapes of a user-typed separator replaced by their characters: \\ \a \b \f \n \r \t
// \v \' \" \?. The passes run in that order over the whole text, a double backslash standing
// as two carriage returns until the last pass turns every pair of carriage returns into one
// backslash, so "\r\r" (four characters) also gives one backslash. Other backslashes stay.
std::string DecodeEscapes(std::string_view text);

// `text` without as many characters (code points) at its end as `tail` holds: the folder of a
// path, given its file name. "" when `text` is shorter than `tail`. What is cut off is not
// compared with `tail`; a cut never falls inside a UTF-8 sequence.
std::string CutTail(std::string_view text, std::string_view tail);

// The leading decimal number of `text` as atoi reads it (blanks and a sign allowed before the
// digits), 0 when there is none; a number beyond the range of int is held at +-INT_MAX.
int LeadingNumber(std::string_view text);
