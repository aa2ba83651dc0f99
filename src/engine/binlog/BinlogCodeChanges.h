#pragma once
// Where a range of the binary log changed the stored code that a statement logged as text runs
// again where it is replayed: its tables' triggers and the routines they call. The source
// answers with its code as it is when it is asked, after the range; a statement ran with the
// code as it stood at its place in the log. The range's own CREATE and DROP of triggers and
// routines and the DROP and RENAME of tables (with which their triggers go), read in the log's
// order, tell what stood at each place:
//   - what the range made before the place is known from its statement;
//   - what the source has now stood there too when nothing between the place and the answer
//     made, dropped or replaced it, nor dropped or renamed its table;
//   - what the range dropped or replaced after the place, or a table it dropped after the place
//     without having made it before, stood there as the log does not tell: not known.
// The run reads these changes with those of its tables (CBinlogChangeScanner), up to where it
// read the log before it asked the source.
// Thread safety: one thread at a time; a filled object may be read by several readers of the
// same thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/binlog/BinlogSource.h"
#include "engine/binlog/BinlogStoredCode.h"

// One change of the range, at its place.
struct CCodeChange {
    enum Kind : uint8_t {
        kCreateTrigger,  // Trigger (on the table Trigger.Table of the database Object.first)
        kDropTrigger,
        kCreateRoutine,  // Routine
        kDropRoutine,    // Routine.Kind
        kCreateTable,    // a table of the name, without triggers
        kDropTable,      // the table and its triggers
        kRenameTable,    // the table and its triggers take the name To
        kDropDatabase,   // every table, trigger and routine of the database Object.first
    };
    Kind What = kCreateTable;
    CBinlogPlace Place = 0;
    CTableName Object;  // database and name of the trigger, routine or table
    CTableName To;      // kRenameTable
    // CREATE OR REPLACE, CREATE ... IF NOT EXISTS, DROP ... IF EXISTS: whether one stood there
    // before, and what it was, the statement does not tell.
    bool Unsure = false;
    CStoredTrigger Trigger;  // kCreateTrigger: as the statement defines it
    CStoredRoutine Routine;  // kCreateRoutine: as the statement defines it; kDropRoutine: Kind
};

// A table's triggers at a place of the log.
struct CTriggersAt {
    // A table of the name stood at the place.
    bool Existed = true;
    // Why its triggers there are not known; empty when they are.
    std::string Unknown;
    // The name the table has where the source answered (its triggers there are taken, less
    // NotYet); empty: it is gone, and only Logged stood there.
    std::string Now;
    // The triggers of Now that the range made after the place (lower-case names).
    std::vector<std::string> NotYet;
    // The triggers that stood at the place as the range made them before it, and that the
    // source no longer has as they were.
    std::vector<const CStoredTrigger*> Logged;
};

// A routine at a place of the log.
struct CRoutineAt {
    enum State : uint8_t {
        kAsNow,    // as the source has it (or lacks it)
        kNone,     // there was none
        kLogged,   // Logged, as the range made it before the place
        kUnknown,  // Unknown says why it is not known
    };
    State At = kAsNow;
    const CStoredRoutine* Logged = nullptr;
    std::string Unknown;
};

// What `statement`, run in the default database `database` and read as `reading`, changes of
// triggers, routines and tables, appended to `out` at `place`; false when it changes none.
bool ReadCodeChanges(std::string_view statement, const std::string& database, CBinlogPlace place,
                     const CSqlReading& reading, std::vector<CCodeChange>& out);

class CBinlogCodeChanges {
  public:
    // The logged statement `query`, run in the default database `database`, read as its
    // session sent it (`reading`), at `place` (in the log's order): notes what it changes of
    // triggers, routines and the tables they are on. Other statements note nothing.
    void NoteStatement(const std::string& query, const std::string& database, CBinlogPlace place,
                       const CSqlReading& reading = {});
    void Note(CCodeChange change);

    // Whether the range changed any code or table of `database` (names without ASCII case).
    bool Changes(const std::string& database) const;

    // The triggers of `table` (database, name) at `place`.
    CTriggersAt TriggersAt(const CTableName& table, CBinlogPlace place) const;
    // The routine `routine` (database, name) of kind `kind` at `place`.
    CRoutineAt RoutineAt(const CTableName& routine, RoutineKind kind, CBinlogPlace place) const;

    const std::vector<CCodeChange>& InOrder() const { return changes_; }

  private:
    std::vector<CCodeChange> changes_;
    std::map<std::string, size_t> databases_;  // changes by database (lower case)
};
