#pragma once
// Which tables the triggers of a table may write, as the source server defines them now: a
// statement logged as text (STATEMENT or MIXED format) runs them where it is replayed, so a
// selection that keeps the statement but not those tables, or those tables but not the
// statement, would replay it in part. The answer is every table that exists on the source and
// that a trigger's body names (`db`.`t`, or t of the trigger's own database), the table itself
// left out: a name read, not written, counts as well, which errs on the side of telling. A
// routine a trigger calls is not followed.
// Thread safety: one thread at a time (the connection's).
#include <mysql.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A table as the log names it: database, name.
using CTableName = std::pair<std::string, std::string>;

// The tables the triggers of `table` of `database` name, asked on `connection` (idle, any
// character set whose names the log's bytes match); empty when it has no triggers, or when the
// server cannot tell.
std::vector<CTableName> TablesTriggersName(MYSQL* connection, const std::string& database,
                                           const std::string& table);

// The names a trigger body `body` of `database` holds, each as a candidate table (database,
// name): a qualified name as it stands, a bare one in `database`. Strings and comments are
// skipped. In the order met, without repeats.
std::vector<CTableName> NamesInTriggerBody(const std::string& database, std::string_view body);
