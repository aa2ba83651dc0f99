#pragma once
// What row statements read from the replaying server's information_schema into user variables
// before they run (BinlogLookups.cpp says why): the names of columns, their signedness and
// zero padding, whether the server computes them, how a table compares strings, and whether
// its INSERTs may go without a column list. Each table of a fragment has variables of its own
// (its slot); what the statements converted so far have looked up is kept per slot, so that
// each lookup is made once until the replaying session may no longer hold it.
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogCurrentTable.h"
#include "engine/binlog/BinlogReplayState.h"
#include "engine/binlog/BinlogRowDecoder.h"
#include "engine/binlog/BinlogSource.h"

class CBinlogLookups {
  public:
    CBinlogLookups() = default;
    CBinlogLookups(const CBinlogLookups&) = delete;
    CBinlogLookups& operator=(const CBinlogLookups&) = delete;

    // The slot suffix of `database`.`table`'s variables: none for the fragment's first table,
    // "_2", "_3", ... for the next, in the order they come. The reference lives as long as this.
    const std::string& SlotOf(const std::string& database, const std::string& table);

    // Appends the lookups the rows `rows` of `table` need that the replaying session does not
    // hold yet: signedness (rows.UnsignedLookups), zero padding (rows.BinaryLookups), the names
    // of the columns `named`, whether the columns `assigned` are generated (@Gn: they take
    // DEFAULT), and with `bytewise` how the table compares strings (@BYTEWISE: "BINARY " for a
    // table without a primary key or a unique key of NOT NULL columns, else empty). Columns
    // are 0-based; the period columns of a `versioning` table are named as it names them and
    // never computed. A column the replaying server's table lacks gets a name that fails the
    // statement naming the table and the column (MissingColumnPrefix).
    void AppendColumns(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                       const CBinlogRowDecoder& rows, const CBinlogVersioning& versioning,
                       const std::vector<uint32_t>& named,
                       const std::vector<uint32_t>& assigned = {}, bool bytewise = false);
    // Appends, unless the session holds them, the lookups of whether the columns `columns`
    // (0-based) of `table` are hidden columns of the replaying server's table (@Hn: the hash
    // columns of long unique keys it keeps after its listed ones), which rows written without
    // the source's word on them leave out there.
    void AppendHiddenColumns(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                             const CBinlogRowDecoder& rows, const std::vector<uint32_t>& columns);
    // Appends, unless the session holds it, the lookup of the hint that has the replaying
    // server find the rows of a statement over many rows of `table` by the index `keyName`
    // (@KEYn: " FORCE INDEX (`name`)" where its table has that index, else empty).
    void AppendKeyHint(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                       const std::string& keyName);
    // Appends, unless the session holds it, the lookup that the INSERTs without a column list of
    // the rows `rows` of `table` read (@PLAINn): empty where the replaying server's table has
    // the rows' columns and no other, all plain; the list of its first columns where it has
    // more (which take their defaults); a list that fails naming the first missing column where
    // it has fewer.
    void AppendPlainInsert(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                           const CBinlogRowDecoder& rows);

    // What the session holds, per slot; kept aside while an XA transaction's statements are
    // held, and given back with Restore.
    const CLookedUpSlots& Looked() const { return looked_; }
    void Restore(CLookedUpSlots looked) { looked_ = std::move(looked); }
    // The session may no longer hold what was looked up: the next rows look everything up again.
    void Forget() { looked_.clear(); }

  private:
    std::map<std::pair<std::string, std::string>, std::string> slots_;
    CLookedUpSlots looked_;
};
