#pragma once
// What the conversion of a binary log asks of the server that wrote it, about a table as that
// server defines it now (the log names tables and column positions only): its keys, whether it
// has triggers, how it keeps its history, and what its columns are. The conversion is given a
// source (BinlogSourceConnection.h asks a connection; a test gives answers of its own) and asks
// it once per table until a replayed statement may have changed the tables (CBinlogSourceMemo).
// Thread safety: one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

// How a MariaDB table keeps the history of its rows (system versioning), as the source server
// defines it: the columns that hold when each version of a row began and ended.
struct CBinlogVersioning {
    bool Versioned = false;
    uint32_t Start = 0;  // 0-based
    uint32_t End = 0;
    std::string StartName;
    std::string EndName;

    bool IsPeriodColumn(uint32_t column) const {
        return Versioned && (column == Start || column == End);
    }
};

// The unique keys of a table as the source defines them. Unknown (Known false: a failed query,
// a key we cannot follow, a table that a foreign key refers to): its rows are changed one
// statement a row.
struct CBinlogTableKeys {
    bool Known = false;
    // A primary key, or a unique key of NOT NULL columns: a before image that holds its
    // columns names one row at most.
    std::vector<uint32_t> Key;
    // Every unique key's columns (0-based), the above among them.
    std::vector<std::vector<uint32_t>> Unique;
};

// Every question names the table by its database and name as the log has them.
class CBinlogSource {
  public:
    virtual ~CBinlogSource() = default;

    // The table's unique keys; Known false when the source cannot tell or a foreign key refers
    // to the table (its rows change other rows on the way, or must go in the log's order).
    virtual CBinlogTableKeys TableKeys(const std::string& database, const std::string& table) = 0;
    // Whether the table has triggers; true when the source cannot tell.
    virtual bool HasTriggers(const std::string& database, const std::string& table) = 0;
    // How the table keeps its history: 0 with `versioning` filled (its period columns 0-based,
    // named; not versioned for a table that keeps none); -1 when the source cannot tell, with
    // the server's reason in `error`.
    virtual int Versioning(const std::string& database, const std::string& table,
                           CBinlogVersioning& versioning, std::string& error) = 0;
    // How many columns the source lists for the table; 0 when it cannot tell.
    virtual uint64_t ListedColumns(const std::string& database, const std::string& table) = 0;
    // Whether the source lists the table's columns and none of them is generated or invisible,
    // with their number in `columns`; false when it cannot tell.
    virtual bool ColumnsArePlain(const std::string& database, const std::string& table,
                                 uint64_t& columns) = 0;
    // Drops whatever the source keeps between questions: the tables may have changed.
    virtual void Forget() {}
};
