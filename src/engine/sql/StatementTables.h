#pragma once
// What a statement, or the body of a trigger or a stored routine, does to tables, read as the
// server reads it (CSqlTokens: quotes and comments followed). A name counts only where a
// statement names a table: the tables its statements write (the table of an INSERT, REPLACE,
// LOAD DATA or CREATE TABLE ... SELECT, those a multiple-table UPDATE's SET assigns to, those a
// multiple-table DELETE deletes from, aliases resolved), with the kinds of change they make there
// (which decide the triggers that fire), and the other tables it names (FROM, JOIN, the lists of
// UPDATE and DELETE), which it reads, kept apart; besides, the procedures it CALLs and the names
// it calls as functions. Columns, variables, keywords, strings and comments name nothing, nor do
// the CTEs a WITH defines; the server's own schemas (IsServerSchema) are never read as a table of
// the user's.
// Thread safety: values and a pure function.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/SqlScanner.h"

// A table (or a routine) as a statement names it: database, name.
using CTableName = std::pair<std::string, std::string>;

// The kinds of change a statement makes to a table, as the triggers it fires are defined
// (INSERT, UPDATE, DELETE); a mask.
enum TableChange : uint8_t {
    kChangeInsert = 1,
    kChangeUpdate = 2,  // also an INSERT ... ON DUPLICATE KEY UPDATE
    kChangeDelete = 4,  // also a REPLACE, which may delete the rows it replaces
};

struct CTableWrite {
    CTableName Table;
    uint8_t Changes = 0;  // TableChange bits
};

struct CStatementTables {
    // The tables written, each once (its changes joined), in the order first met. A column
    // that a multiple-table UPDATE's SET names without its table may be of any table of its
    // list: each counts as written. CREATE TABLE ... SELECT writes its table with no change
    // (it fires no trigger).
    std::vector<CTableWrite> Writes;
    // The tables read and not written, each once, in the order first met; none of the server's
    // own schemas.
    std::vector<CTableName> Reads;
    // The procedures CALLed, each once.
    std::vector<CTableName> Procedures;
    // Every name called as a function (followed by "("), each once: stored functions among
    // them, and the server's own (CONCAT, IF, ...), which no stored function overrides.
    std::vector<CTableName> Functions;
    // It runs SQL built from a text (PREPARE, EXECUTE, EXECUTE IMMEDIATE): what that writes
    // cannot be read here.
    bool DynamicSql = false;
};

// What `sql` (one statement, or a body of several between BEGIN and END) does to tables. A name
// without its database is of `database` (the statement's default database; the trigger's or the
// routine's own). `reading`: how the session that sent it, or defined the body, reads it (its
// sql_mode's quotes and backslashes, its character set, the source's version comments); names
// come out in UTF-8.
CStatementTables ReadStatementTables(std::string_view sql, const std::string& database,
                                     const CSqlReading& reading = {});

// Whether `database` is one of the server's own schemas (information_schema,
// performance_schema, mysql, sys): every server has them, and no selection's edge runs through
// them.
bool IsServerSchema(std::string_view database);
