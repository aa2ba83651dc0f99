#pragma once
// MySQL's numeric collation ids and the character-set and collation names they stand for.
// The binary log names character sets only by these ids (query status variables, string user
// variables); the SQL we write names them.
// Thread safety: the built-in table is constant and safe to share. A CServerCollations is one
// thread at a time.
#include <mysql.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct CCollationInfo {
    int32_t id = 0;
    std::string characterSet;  // e.g. latin1
    std::string collation;     // e.g. latin1_swedish_ci
};

// The built-in table: 199 entries of MySQL 5.5's collations, in ascending id order.
std::span<const CCollationInfo> CollationTable();

// The position (0 to 198) of the entry with `id` in CollationTable(), or -1 when none has it.
int FindCollation(int id);

// The collations of one server, for ids the built-in table lacks (MariaDB's uca1400 family,
// MySQL 8's utf8mb4_0900 family at 255 and above). Read once, on a connection that does not
// carry the event stream (that one can run no query).
class CServerCollations {
  public:
    // Reads information_schema.COLLATIONS, and on MariaDB 10.10+ the ids that only
    // COLLATION_CHARACTER_SET_APPLICABILITY holds. 0 = read (the list may still be empty on an
    // old server); -1 = the first query failed, nothing kept. Leaves no result set pending.
    int Load(MYSQL* connection);

    // Load on first need: the first Find of an id the built-in table lacks runs Load on
    // `connection` (once, whatever it gives). Most logs name built-in ids only, and reading the
    // lists costs the server milliseconds. `connection` must outlive this object, run no other
    // statement while Find runs, and have no result pending then.
    void LoadOnFirstMiss(MYSQL* connection) { pending_ = connection; }

    // Adds or replaces one entry (Load uses it; tests seed entries with it).
    void Add(const CCollationInfo& info);

    // The built-in entry for `id`, else the server's; nullptr when neither knows the id.
    // The pointer lives until the next Add or Load (a load on first need comes before any
    // server entry is given out).
    const CCollationInfo* Find(int id);

    bool Empty() const { return extra_.empty(); }

  private:
    std::vector<CCollationInfo> extra_;  // sorted by id
    MYSQL* pending_ = nullptr;           // LoadOnFirstMiss's connection, until it is read
};
