#pragma once
// The session settings a full backup and a fragment set for their own statements, whatever the
// restoring server's global settings (or the client's options, such as the mariadb client's
// --safe-updates) gave the session, and set back at their end: each one, left as the session
// has it, could refuse or cut what the file's statements do.
//   sql_safe_updates    refuses the UPDATE and DELETE statements without a key (1175): the
//                       grouped row statements, a logged statement
//   sql_select_limit    cuts a SELECT's rows: the row-count check of a replayed UPDATE or
//                       DELETE (kFragmentRowCountCheck) would no longer fail where it must
//   max_join_size,      refuse a statement that examines many rows (1104): the joins of the
//   sql_big_selects     grouped row statements
//   group_concat_max_len   cuts the column lists the fragment's lookups read
//   max_statement_time  (MariaDB) ends a long statement midway
// Each entry is two statements: the first saves the setting into a user variable of the same
// name and sets it, the second gives it back. The MariaDB-only one stands in a comment that
// only a MariaDB of a version that has it reads, beside a user variable, so that every server
// runs a SET. Written in this order at the start, given back in this order at the end (the
// join size before sql_big_selects, which setting it changes).
// Thread safety: constants.
#include <cstdint>
#include <string_view>

struct COwnSessionSetting {
    std::string_view Set;      // save and set
    std::string_view Restore;  // give back
    int32_t Version;           // the version comment of both statements (0: none)
};

inline constexpr COwnSessionSetting kOwnSessionSettings[] = {
    {"SET @OLD_SQL_SAFE_UPDATES=@@SQL_SAFE_UPDATES, SQL_SAFE_UPDATES=0",
     "SET SQL_SAFE_UPDATES=@OLD_SQL_SAFE_UPDATES", 40101},
    {"SET @OLD_SQL_SELECT_LIMIT=@@SQL_SELECT_LIMIT, SQL_SELECT_LIMIT=18446744073709551615",
     "SET SQL_SELECT_LIMIT=@OLD_SQL_SELECT_LIMIT", 40101},
    {"SET @OLD_MAX_JOIN_SIZE=@@MAX_JOIN_SIZE, @OLD_SQL_BIG_SELECTS=@@SQL_BIG_SELECTS, "
     "MAX_JOIN_SIZE=18446744073709551615, SQL_BIG_SELECTS=1",
     "SET MAX_JOIN_SIZE=@OLD_MAX_JOIN_SIZE, SQL_BIG_SELECTS=@OLD_SQL_BIG_SELECTS", 40101},
    {"SET @OLD_GROUP_CONCAT_MAX_LEN=@@GROUP_CONCAT_MAX_LEN, "
     "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET",
     "SET GROUP_CONCAT_MAX_LEN=@OLD_GROUP_CONCAT_MAX_LEN", 40101},
    {"SET /*M!100101 @OLD_MAX_STATEMENT_TIME=@@MAX_STATEMENT_TIME, MAX_STATEMENT_TIME=0, */ "
     "@OLD_STATEMENT_TIME_SET=1",
     "SET /*M!100101 MAX_STATEMENT_TIME=@OLD_MAX_STATEMENT_TIME, */ @OLD_STATEMENT_TIME_SET=NULL",
     0},
};

// The same settings for a session of the program's own, once when it opens (nothing to give
// back): its listings and lookups, the rows a full backup reads (a global sql_select_limit would
// cut every table's SELECT) and the statements it runs must not depend on them either.
inline constexpr std::string_view kOwnSessionStatement =
    "SET SESSION SQL_SAFE_UPDATES=0, SQL_SELECT_LIMIT=18446744073709551615, "
    "MAX_JOIN_SIZE=18446744073709551615, SQL_BIG_SELECTS=1, "
    "GROUP_CONCAT_MAX_LEN=@@MAX_ALLOWED_PACKET /*M!100101 , MAX_STATEMENT_TIME=0 */";
