#pragma once
// Which columns the server computes itself (VIRTUAL and STORED generated columns): a statement
// may assign them nothing but DEFAULT. The server names them in the Extra field of SHOW FIELDS
// and in information_schema.COLUMNS.EXTRA: "VIRTUAL GENERATED" and "STORED GENERATED" (MySQL
// 5.7 and later, MariaDB 10.2 and later; MySQL 8 may add " INVISIBLE"), "VIRTUAL" and
// "PERSISTENT" (MariaDB before 10.2). MySQL 8's "DEFAULT_GENERATED" marks an expression
// default, which a statement may assign.
// Thread safety: pure functions.
#include <string>
#include <string_view>

// True when a column's Extra text marks it generated.
bool IsGeneratedColumnExtra(std::string_view extra);

// An SQL condition, true for a row of information_schema.COLUMNS whose `extra` marks the
// column generated: the same rule as IsGeneratedColumnExtra, evaluated by the server.
std::string GeneratedColumnCondition();
