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
#include "engine/binlog/BinlogSourceMemo.h"

class CBinlogLookups {
  public:
    // `source` is asked whether a table's INSERTs may go without a column list; borrowed, it
    // must outlive this.
    explicit CBinlogLookups(CBinlogSourceMemo& source) : source_(source) {}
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
    // never computed.
    void AppendColumns(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                       const CBinlogRowDecoder& rows, const CBinlogVersioning& versioning,
                       const std::vector<uint32_t>& named,
                       const std::vector<uint32_t>& assigned = {}, bool bytewise = false);
    // Whether the write event's rows `rows` of `table` may go as INSERTs without a column list
    // (asked of the source once per table until it forgets): the image holds every column and
    // the table is not system-versioned.
    bool PlainInsertFits(const CBinlogCurrentTable& table, const CBinlogRowDecoder& rows,
                         const CBinlogVersioning& versioning);
    // Appends, unless the session holds it, the lookup that makes such an INSERT fail where the
    // replaying server's table of `table` takes none (@PLAINn NULL).
    void AppendPlainInsert(std::vector<std::string>& statements, const CBinlogCurrentTable& table,
                           const CBinlogRowDecoder& rows);

    // What the session holds, per slot; kept aside while an XA transaction's statements are
    // held, and given back with Restore.
    const CLookedUpSlots& Looked() const { return looked_; }
    void Restore(CLookedUpSlots looked) { looked_ = std::move(looked); }
    // The session may no longer hold what was looked up: the next rows look everything up again.
    void Forget() { looked_.clear(); }

  private:
    CBinlogSourceMemo& source_;  // fixed after construction
    std::map<std::pair<std::string, std::string>, std::string> slots_;
    CLookedUpSlots looked_;
};
