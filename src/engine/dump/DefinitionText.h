#pragma once
// The CREATE texts the server shows (SHOW CREATE TABLE, SHOW CREATE DATABASE), made ready for
// the dump text: what the dump changes in them lies in their code only. Quoted names, string
// literals and comments keep every byte, so a name that holds a line feed is written, created
// and used by the same bytes.
// Thread safety: pure functions.
#include <string>
#include <string_view>

// `text` with each line feed of its code (not one inside quotes or a /* */ comment) written as
// `lineEnd`.
std::string WithLineEndsInCode(std::string_view text, std::string_view lineEnd);

// `text` with each reference to an object of the database `from` in its code (`from`.name, the
// database between backquotes as QuoteIdentifier writes it) naming the database `to` instead.
std::string WithDatabaseRenamed(std::string_view text, std::string_view from, std::string_view to);
