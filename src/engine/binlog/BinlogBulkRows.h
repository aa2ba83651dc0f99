#pragma once
// Consecutive UPDATE or DELETE rows of one table and statement, gathered to go out as one
// statement over many rows (BinlogBulkRows.cpp says when rows may go together). The grouping
// owns the rows it holds and whether the replaying session knows how to write rows of
// literals; it is given each rows event to add.
// Thread safety: one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/binlog/BinlogCurrentTable.h"
#include "engine/binlog/BinlogRowDecoder.h"
#include "engine/binlog/BinlogSource.h"

// A rows event as the grouping reads it; what it names is borrowed for the call.
struct CBulkRowsEvent {
    const CBinlogRowDecoder& Rows;     // its images: the before image's columns are Present()
    const CBinlogCurrentTable& Table;  // its table
    bool Update = false;               // an update event, else a delete event
    char Quote = '"';                  // the quote of the assembly's texts (CConcat)
    // The unique keys of the table the rows were logged in, by the rows' column positions;
    // null where they are not known.
    const CBinlogTableKeys* Keys = nullptr;
};

class CBinlogBulkRows {
  public:
    CBinlogBulkRows() = default;
    CBinlogBulkRows(const CBinlogBulkRows&) = delete;
    CBinlogBulkRows& operator=(const CBinlogBulkRows&) = delete;

    // Whether the rows of `event`, which assign the columns `assigned` (0-based; empty for a
    // delete), may go out as statements over many rows. Not for a system-versioned table
    // (`versioned`), an update that assigns nothing, a value longer than a column of rows of
    // literals holds, a statement of one row (its only rows event, `statementEnds`, with one
    // row while no rows are held), or rows whose keys (event.Keys) are not known or whose
    // before image lacks the key.
    bool Fits(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned, bool versioned,
              bool statementEnds);
    // Adds the rows of `event` (Fits said yes: its keys are known). The rows held go out to
    // `statements` first where they differ in kind, table, columns or quote, and, row by row,
    // wherever a row cannot go with the rows before it (it shares a unique key's value with one of
    // them, or changes a key its image does not hold whole: such a row goes alone) or the rows held
    // have grown to their bound.
    void Add(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned,
             std::vector<std::string>& statements);
    // Sends the rows held out to `statements` unless the rows of `event` are of their kind,
    // table, column types and before-image columns (Add may still send them out).
    void FlushUnlessAlike(const CBulkRowsEvent& event, std::vector<std::string>& statements);
    // Sends the rows held out to `statements` and empties the grouping: the assembly of one
    // statement over them, its PREPARE and EXECUTE, the check that it found all its rows and
    // the neutral statement. Nothing when no rows are held.
    void Flush(std::vector<std::string>& statements);
    // Whether rows are held.
    bool Holds() const { return open_; }

    // Appends how the replaying server writes rows of literals (@ROWS_SECOND, @ROWS_NEXT,
    // @ROWS_END), once until ForgetRowVariables.
    void AppendRowVariables(std::vector<std::string>& statements);
    // The replaying session may no longer hold them (a replayed statement may have changed
    // them, or the next statements run elsewhere).
    void ForgetRowVariables() { rowVariablesSet_ = false; }

  private:
    // Starts holding rows of `event`, with `unique` keys to follow; `kept` of the columns
    // `assigned` take their before image's value in every row.
    void Open(const CBulkRowsEvent& event, const std::vector<uint32_t>& assigned,
              const std::vector<uint32_t>& kept, size_t unique);

    // The rows held and what they share.
    bool open_ = false;
    bool update_ = false;
    std::string database_, table_, slot_;
    std::vector<int32_t> columnTypes_;
    std::vector<uint32_t> before_, assigned_;  // the columns of the images (0-based)
    // The assigned columns whose rows carry no value after: each takes its value before.
    std::vector<uint32_t> kept_;
    char quote_ = '"';
    std::vector<std::string> first_;  // the first row's literals
    std::vector<std::string> rows_;   // each later row's literals, joined by ","
    size_t bytes_ = 0;
    // What no two rows of one statement over many rows may share: per unique key, the values
    // it had or takes in the rows so far.
    std::vector<std::unordered_set<std::string>> seen_;

    bool rowVariablesSet_ = false;
};
