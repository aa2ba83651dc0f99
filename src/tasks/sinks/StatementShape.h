#pragma once
// What the statement runner must know about a statement before it sends it, and which of what
// the runner has learnt about the session a statement may have changed.
// Thread safety: plain functions of their arguments.
#include <string>
#include <string_view>

struct CStatementShape {
    bool SingleResult = false;       // its kind gives exactly one result
    bool OwnSemicolon = false;       // a ';' outside quotes and comments: it may be several
    bool EndsInLineComment = false;  // a "--" or "#" comment runs to its end
    bool PlainChange = false;        // INSERT, REPLACE, UPDATE or DELETE: no transaction control
};

// The shape of `statement` (quotes, back-quotes and comments followed as the server does with
// its default settings).
CStatementShape ShapeOfStatement(std::string_view statement);

// Whether `text` holds `word` (lower case) in any letter case.
bool ContainsNoCase(std::string_view text, std::string_view word);

// Whether `statement` names the user variable sql (@sql, @`sql`, any letter case).
bool NamesSqlVariable(std::string_view statement);

// Whether every table's engine, triggers and columns, and the session's quoting rules, are as
// they were after `statement`.
bool KeepsTables(std::string_view statement);

// Whether `statement` may read what the statement before it left behind: its row count or its
// warnings, which differ after a joined INSERT.
bool ReadsLastStatement(std::string_view statement);

// Whether every table has the triggers it had after `statement`; `preparedSingle`: an EXECUTE
// WEXLARRUN runs a row statement.
bool KeepsTriggers(std::string_view statement, bool preparedSingle);

// Whether the values of an assembly's expressions (user variables, literals) are as they were
// after `statement`: an assembly or its PREPARE (which write @sql, which no value read here
// reads), transaction control, USE, and a SET of session variables only, where the sql_mode is
// set as the last statement that set it did (`sqlMode`, which follows it).
bool KeepsAssemblyValues(std::string_view statement, std::string& sqlMode);
