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

// A place in the binary log (BinlogTableChanges.h): the file's number in the high 32 bits, the
// position in it in the low ones; 0 is before every place.
using CBinlogPlace = uint64_t;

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
    // Where the log stood right after the source answered (CBinlogSource::LogPlace); 0 when
    // not known. The keys are those of rows logged before it only where no change of the
    // table lies between them (CBinlogTableChanges).
    CBinlogPlace HeldAt = 0;
    // The name of Key's index ("PRIMARY" for the primary key).
    std::string KeyName{};
};

// A column of a table as the source lists it.
struct CBinlogSourceColumn {
    std::string Name;
    std::string DataType;    // information_schema's data_type, as the server writes it
    bool Generated = false;  // the server computes it (a virtual or stored generated column)
    bool Invisible = false;
    // The period column of a system-versioned table that begins ("ROW START") or ends ("ROW
    // END") a version of a row; empty for any other.
    std::string Period;
};

// A table as the source defines it now. The log names a table's columns by position only; what
// the source lists describes the rows of an event only where the log shows no change of the
// table between the event and where the log stood when the source answered (CBinlogTableTrust).
struct CBinlogTableDefinition {
    // The source answered; false also for a table it no longer has.
    bool Known = false;
    // Why the question failed (the connection's error); empty when it was answered, or the
    // table is gone.
    std::string Error;
    // Where the log stood right after the source answered (CBinlogSource::LogPlace); 0 when
    // not known.
    CBinlogPlace HeldAt = 0;
    bool Versioned = false;                    // MariaDB's system versioning
    std::vector<CBinlogSourceColumn> Columns;  // as listed, in order
    // Columns the server keeps after the listed ones and lists nowhere, in the order rows
    // hold them: the period columns of a system-versioned table that names none (two), then
    // the hash column of each of MariaDB's long unique keys.
    uint32_t HiddenPeriods = 0;
    uint32_t HiddenHashes = 0;
};

// How `definition` keeps its history (its period columns 0-based, named); not versioned for a
// table that keeps none or is not known.
CBinlogVersioning VersioningOf(const CBinlogTableDefinition& definition);

// Every question names the table by its database and name as the log has them.
class CBinlogSource {
  public:
    virtual ~CBinlogSource() = default;

    // The table's unique keys; Known false when the source cannot tell or a foreign key refers
    // to the table (its rows change other rows on the way, or must go in the log's order).
    virtual CBinlogTableKeys TableKeys(const std::string& database, const std::string& table) = 0;
    // Whether the table has triggers; true when the source cannot tell.
    virtual bool HasTriggers(const std::string& database, const std::string& table) = 0;
    // The table as the source defines it now: its columns, its history. HeldAt stays 0: the
    // one who asks stamps it (LogPlace).
    virtual CBinlogTableDefinition Definition(const std::string& database,
                                              const std::string& table) = 0;
    // Where the source's log stands now (SHOW MASTER STATUS): what it answered before this call
    // holds at least up to there. 0 when it cannot tell.
    virtual CBinlogPlace LogPlace() { return 0; }
    // Drops whatever the source keeps between questions: the tables may have changed.
    virtual void Forget() {}
};
