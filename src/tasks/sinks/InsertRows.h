#pragma once
// The shape of a row INSERT as a backup or a fragment's row statement writes it, for joining
// the rows of consecutive INSERTs into one table into one statement: "INSERT INTO `t` VALUES
// (...),(...)" (also REPLACE, IGNORE, a database-qualified name, "VALUE(...)"), whose rows hold
// literals only. Two such statements with the same head make one statement that inserts the
// same rows in the same order.
// Thread safety: plain functions of their arguments.
#include <cstddef>
#include <string>
#include <string_view>

struct CInsertRows {
    std::string_view Head;  // up to and including "VALUES " (or "VALUE")
    std::string_view Rows;  // "(...),(...)"
    std::string Database;   // empty: the session's current database
    std::string Table;
};

// Whether `statement` has the head of a row INSERT; fills `out` (Rows not yet checked).
bool SplitInsertRows(std::string_view statement, CInsertRows& out);

// Moves `i` past the quoted string that starts at s[i] (a backslash escapes the next byte, a
// doubled quote stands for one); false when it does not end.
bool SkipQuotedString(std::string_view s, size_t& i);

// Whether `rows` is a list of parenthesised rows of literals only (numbers, quoted strings,
// _binary strings, NULL, hexadecimal and bit literals): no function, variable, comment or clause
// after the rows, so nothing in it reads what a statement before it left behind, and appending
// ",(...)" adds rows and nothing else. With `explicitField` >= 0 the field of that position must
// hold a non-zero integer in every row: a row with NULL or 0 there would take a generated
// auto-increment value, which a later LAST_INSERT_ID() reads.
bool RowsOfLiterals(std::string_view rows, int explicitField);
