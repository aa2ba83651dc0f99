#pragma once
// The one place where names and values become SQL text.
// Thread safety: pure functions; EscapeString uses the connection only to read its
// character set, on the connection's own thread.
#include <string>
#include <string_view>

#include "platform/HexDigits.h"

typedef struct st_mysql MYSQL;

// `name` with every backquote doubled, between backquotes.
std::string QuoteIdentifier(std::string_view name);

// Reads back a name that QuoteIdentifier wrote at the start of `text` ("``" stands for one
// backquote) and moves past it; false when `text` does not start with one or the name is empty.
bool TakeQuotedIdentifier(std::string_view& text, std::string& name);

// Moves `text` past `prefix` when it starts with it (for reading back the statements this
// program writes); false, with `text` as it was, when it does not.
bool TakePrefix(std::string_view& text, std::string_view prefix);

// Appends the bytes that `digits` (two hexadecimal digits a byte) stand for; false, with
// `bytes` as it was, when they are not such digits.
bool AppendHexDigits(std::string_view digits, std::string& bytes);

// `name` quoted with QuoteIdentifier when `quote` is set, else as it stands.
std::string QuoteIdentifierIf(std::string_view name, bool quote);

// The body of a string literal (without the apostrophes), escaped for the connection's
// character set with mysql_real_escape_string.
std::string EscapeString(MYSQL* connection, std::string_view value);

// 'value' escaped with EscapeString, between apostrophes.
std::string QuoteString(MYSQL* connection, std::string_view value);

// "0x" and two hex digits per byte; '' for an empty value (a bare 0x is not valid SQL).
std::string HexLiteral(std::string_view bytes);
