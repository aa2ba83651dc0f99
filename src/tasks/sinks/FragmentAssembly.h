#pragma once
// A fragment assembles each row statement into @sql ("SET @sql = CONCAT(...)") and prepares it
// from there ("PREPARE WEXLARRUN FROM @sql"). Where the server prepares from any expression
// (MariaDB from 10.2.3), the two can go as one "PREPARE WEXLARRUN FROM CONCAT(...)", which
// leaves @sql as it was. That is sound only where evaluating the expression again changes
// nothing, since a failed one runs again as the two statements.
// Thread safety: plain functions of their arguments.
#include <string>
#include <string_view>
#include <vector>

// Whether `statement` is an assembly into @sql whose expression only reads: quoted strings,
// numbers, hexadecimal literals, user variables, '=' comparisons, and IF, CONVERT ... USING
// and CHAR; no
// assignment, other function, system variable or backslash (which would read differently
// under NO_BACKSLASH_ESCAPES).
bool AssemblyOnlyReads(std::string_view statement);

// The PREPARE that prepares what the assembly `statement` would put into @sql.
std::string PrepareFromAssembly(std::string_view statement);

// The arguments of an assembly's CONCAT, in order: texts (quoted strings, given by their value)
// and expressions (as written). False when `statement` is not an assembly that only reads.
struct CAssemblyPiece {
    bool Text = false;
    std::string Value;  // a text's value, or an expression
};
bool SplitAssembly(std::string_view statement, std::vector<CAssemblyPiece>& pieces);

// An expression IF(@variable,<text>,<text>) with quoted texts, as a value's piece of an
// assembly chooses DEFAULT or the value by @Gn: the variable (with its '@') and the two texts'
// values. False for any other expression.
bool SplitChoice(std::string_view expression, std::string& variable, std::string& whenTrue,
                 std::string& whenFalse);

// The statement that `pieces` put into @sql, each expression standing for its value in
// `values` (in order, one for each expression), without its closing ';'. Empty unless every
// byte of it is printable ASCII or white space and it holds no other ';': a statement that
// reads the same in every ASCII-based character set and that the server cannot take for two.
std::string AssembledStatement(const std::vector<CAssemblyPiece>& pieces,
                               const std::vector<std::string>& values);
