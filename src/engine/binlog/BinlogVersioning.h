#pragma once
// The rows of MariaDB's system-versioned tables (BinlogVersioning.cpp says how they replay):
// whether the current table keeps a history, asked of the source, and what each rows event's
// rows make. It keeps which tables the current rows statement updated, whose history rows the
// replayed update makes again.
// Thread safety: one thread at a time.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogCurrentTable.h"
#include "engine/binlog/BinlogRowDecoder.h"
#include "engine/binlog/BinlogSource.h"

// What the rows of one rows event make.
struct CVersionedRowPlan {
    std::vector<size_t> Rows;        // write events: the rows to insert
    bool Deletes = false;            // an update event of a versioned table that ends rows
    std::vector<std::string> Times;  // versioned update events: each row's time
};

// Whether a row image of `rows` holds the end that only a current version of a system-versioned
// row has (the largest TIMESTAMP(6)) in a TIMESTAMP(6) column after another one: the rows may be
// of a table that kept a history (by time) when they were logged.
bool HoldsCurrentVersionEnd(const CBinlogRowDecoder& rows);

class CBinlogVersionedRows {
  public:
    CBinlogVersionedRows() = default;
    CBinlogVersionedRows(const CBinlogVersionedRows&) = delete;
    CBinlogVersionedRows& operator=(const CBinlogVersionedRows&) = delete;

    // Makes Current() `versioning`, the history of `table` as the source defines it, whose rows
    // event `rows` has read (the definition describes the event's rows: CBinlogTableTrust).
    // kBinlogParsed; kBinlogCannotHold when the table keeps its history in a way its rows
    // cannot replay, with the reason in `error` (Current() then says not versioned).
    int Take(const CBinlogVersioning& versioning, const CBinlogCurrentTable& table,
             const CBinlogRowDecoder& rows, std::string& error);
    // The current table's versioning (Take).
    const CBinlogVersioning& Current() const { return versioning_; }

    // What the `rowCount` rows of the rows event of `type` (BinlogFormat.h) make, its images
    // `rows`, of `table` (after Read). A write event inserts its rows with their periods, except
    // the history rows its statement made by updating the table (replaying the update makes
    // them); an update event of a versioned table updates (or, ending rows, deletes) each row at
    // the time the source did, which gives the history the same periods. kBinlogParsed;
    // kBinlogCannotHold, with the reason in `error`, for rows that cannot replay (a delete event
    // of a versioned table removes history; an update event that both changes and ends rows, or
    // does not say when).
    int Plan(int type, const CBinlogCurrentTable& table, const CBinlogRowDecoder& rows,
             size_t rowCount, CVersionedRowPlan& plan, std::string& error);
    // The rows statement ended: the next one has updated no table yet.
    void EndStatement() { updated_.clear(); }

  private:
    CBinlogVersioning versioning_;
    // The system-versioned tables the current rows statement updated.
    std::vector<std::pair<std::string, std::string>> updated_;
};
