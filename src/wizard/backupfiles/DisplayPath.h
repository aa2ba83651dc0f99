#pragma once
// The form in which the wait dialogs show a long path on their one line.
// Thread safety: pure function.
#include <string>

// A path of at most 72 characters (code points, never bytes) is kept as it is. A longer one
// keeps its first two levels, "..." and its last part from the last "/" on: the first "/"
// counted is the first one after the first character (so the root "/" of an absolute path is
// not a level of its own), and the second level ends at the next "/" after it. When that is
// still longer than 72 characters, or the path has no second level before its last part, the
// first 69 characters and "..." are shown. A UTF-8 sequence is never cut.
// "/home/me/a/b/c/.../db.sql" becomes "/home/me/.../db.sql".
std::string ShortenPathForDisplay(const std::string& path);
