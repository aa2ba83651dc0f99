#pragma once
// Recognises the statement forms of a fragment (FragmentStatements.h) in statements read back
// from one: the one reader of them, for the statement runner, the replayed-row check, the
// assembly of row statements, the script classifier, the selection filter and the LOAD DATA
// files. Each function
// reads the statement alone and answers false (its out-parameters then hold nothing of use)
// for a statement of any other form, such as one a user wrote.
// Thread safety: plain functions of their arguments.
#include <cstdint>
#include <string>
#include <string_view>

// Whether `statement` is an assembly into @sql ("SET @sql = CONCAT(" ...).
bool IsFragmentAssembly(std::string_view statement);

// An assembly's arguments: what follows "SET @sql = CONCAT(", its closing parenthesis
// included. Only for a statement IsFragmentAssembly holds.
std::string_view FragmentAssemblyArguments(std::string_view statement);

// Moves `text` past the start of an assembly and the quote that opens its first text, which
// goes into `quote` ('"' or '\''); false, with `text` moved past what matched, otherwise.
bool TakeFragmentAssemblyStart(std::string_view& text, char& quote);

// Whether the statement the assembly `statement` puts into @sql gives exactly one result: an
// INSERT, REPLACE, UPDATE or DELETE, or the guard.
bool AssemblesSingleResult(std::string_view statement);

// Whether `statement` is the guard as a fragment writes it in double quotes (kFragmentGuard).
bool IsFragmentGuard(std::string_view statement);

// Whether `statement` is one of the steps around a row statement that name no table: the guard
// (in either quote), or the PREPARE or EXECUTE of the statement assembled in @sql.
bool IsFragmentStepOfNoTable(std::string_view statement);

// Whether `statement` is the check after a row UPDATE or DELETE that it changed its logged rows
// (kFragmentRowCountCheck ... kFragmentRowCountCheckEnd).
bool IsFragmentRowCountCheck(std::string_view statement);

// Whether `name` (a user variable without its '@', as written) is one that a fragment's lookups
// assign (kFragmentColumnName ... kFragmentPlainInsert, and the kinds of rows of literals): what
// such a variable holds is read from the replaying server's information_schema and version
// only.
bool IsFragmentLookupVariable(std::string_view name);

// The kind ("UPDATE" or "DELETE"), table (as the statement quotes it) and number of rows (1, or
// those of a statement over many rows) of an assembled row UPDATE or DELETE.
bool ReadFragmentRowChange(std::string_view statement, std::string& kind, std::string& table,
                           uint64_t& rows);

// The database and table (names as they are, unquoted) that an assembled row statement of any
// kind (INSERT, REPLACE, UPDATE, DELETE; DELAYED and IGNORE allowed) changes, whose row image an
// assembled check of earlier builds looks for, or whose change the row-count check after it
// counts.
bool ReadFragmentRowTable(std::string_view statement, std::string& database, std::string& table);

// Moves `text` past "SET @" kFragmentLoadFile<id> " = " (an assignment of a LOAD DATA file's
// bytes) and puts the variable's name, without its '@', into `name` (a view into `text`).
bool TakeLoadDataAssignment(std::string_view& text, std::string_view& name);

// The LOAD DATA file whose bytes `statement` carries (an assignment of them, not of the NULL
// that frees the file): the variable's name without its '@'; empty for any other statement.
std::string_view LoadDataBlockFile(std::string_view statement);

// The file that a fragment's LOAD DATA statement loads ("... LOCAL INFILE '<name>' ...", a
// name of kFragmentLoadFile); empty for any other statement.
std::string_view LoadDataStatementFile(std::string_view statement);
