#pragma once
// Kinds of statement by their first keyword (StatementKeyword), where more than one run must
// answer alike: which statements act on no table and still run where the statements around
// them are left out (a selective run, StatementSelection.h; a restore after a failed USE, the
// statement runner).
// Thread safety: plain functions.
#include <initializer_list>
#include <string_view>

// Whether the keyword `word` is one of `kinds`, in any letter case.
bool KeywordIsOneOf(std::string_view word, std::initializer_list<std::string_view> kinds);

// Whether a statement opening with `keyword` (any letter case) sets session state or controls a
// transaction: SET, BEGIN, START (TRANSACTION), COMMIT, ROLLBACK, SAVEPOINT, RELEASE
// (SAVEPOINT) or XA. The statements that run inside a transaction need the ones that open and
// end it, whichever of them were left out.
bool IsSessionOrTransactionKeyword(std::string_view keyword);

// Whether `statement`, opening with `keyword`, is a CREATE or DROP of a database (DATABASE or
// SCHEMA), which names its database itself.
bool IsDatabaseCreateOrDrop(std::string_view statement, std::string_view keyword);
