#pragma once
// A fragment assembles each row statement into @sql ("SET @sql = CONCAT(...)") and prepares it
// from there ("PREPARE WEXLARRUN FROM @sql"). Where the server prepares from any expression
// (MariaDB from 10.2.3), the two can go as one "PREPARE WEXLARRUN FROM CONCAT(...)", which
// leaves @sql as it was. That is sound only where evaluating the expression again changes
// nothing, since a failed one runs again as the two statements.
// Thread safety: plain functions of their arguments.
#include <string>
#include <string_view>

// Whether `statement` is an assembly into @sql whose expression only reads: quoted strings,
// numbers, hexadecimal literals, user variables, and IF, CONVERT ... USING and CHAR; no
// assignment, other function, system variable or backslash (which would read differently
// under NO_BACKSLASH_ESCAPES).
bool AssemblyOnlyReads(std::string_view statement);

// The PREPARE that prepares what the assembly `statement` would put into @sql.
std::string PrepareFromAssembly(std::string_view statement);
