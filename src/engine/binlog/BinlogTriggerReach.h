#pragma once
// How far a statement logged as text (STATEMENT or MIXED format) reaches where it is replayed:
// through the triggers of every table it writes (those its kind of change fires), the
// procedures they CALL and the stored functions they call, to any depth, to the tables written
// and read on the way. A selection that keeps the statement but not such a table, or such a
// table but not the statement, replays it in part (CSelectionFilter tells it).
// Each table's triggers and each routine's body are asked of the source once for the run and
// read once (StatementTables.h); a cycle of triggers and routines ends where it comes back.
// Thread safety: one thread at a time (the run's).
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogStoredCode.h"
#include "engine/sql/StatementTables.h"

// One step of the way from a statement to what it reaches.
struct CReachStep {
    enum Kind : uint8_t { kTable, kTrigger, kProcedure, kFunction };
    Kind StepKind = kTable;
    CTableName Name;  // database, name (a trigger's database is its table's)
};

// One thing a statement reaches beyond the tables it names itself.
struct CReached {
    enum Access : uint8_t {
        kWrites,      // Object is a table written on the way
        kReads,       // Object is a table read on the way, and not written
        kNotShown,    // Object is a routine whose body the source does not show: what it
                      // does cannot be read
        kUnanswered,  // Object is a table whose triggers, a routine whose body, or a database
                      // (its name alone) whose routines the source was asked for and did not
                      // answer (the question failed)
        kDynamicSql,  // Object is a routine or trigger that runs SQL built from a text: what
                      // that SQL does cannot be read
    };
    Access How = kWrites;
    CTableName Object;
    // The way there, from the table the statement writes (or the routine it calls) to Object
    // (its last step): the shortest one.
    std::vector<CReachStep> Path;
};

class CTriggerReach {
  public:
    // `source` is borrowed and must outlive this object.
    explicit CTriggerReach(CStoredCode& source) : source_(source) {}
    CTriggerReach(const CTriggerReach&) = delete;
    CTriggerReach& operator=(const CTriggerReach&) = delete;

    // What `statement`, run with `database` as its default database and read as `reading`
    // (its session's sql_mode and character set), reaches: each table and
    // each piece of code that cannot be read once, nearest first. The tables the statement
    // itself writes and reads are not listed (their triggers are followed); a table both
    // written and read on the way is listed as written. Tables only as the source has them now
    // (a name that is none, or a view, is passed over), spelled as it spells them.
    std::vector<CReached> Of(std::string_view statement, const std::string& database,
                             const CSqlReading& reading = {});

  private:
    struct TriggerCode {
        std::string Name;
        uint8_t Changes = 0;
        CStatementTables Tables;
    };
    struct TableCode {
        bool Known = false;
        bool Exists = false;
        CTableName Name;
        std::vector<TriggerCode> Triggers;
    };
    struct RoutineCode {
        bool Known = false;
        bool Readable = false;
        CStatementTables Tables;
    };
    struct DatabaseRoutines {
        bool Known = false;
        // The source's spelling of each routine, by its kind and its name in lower case.
        std::map<std::pair<RoutineKind, std::string>, std::string> Names;
    };
    class Walk;

    // The source's answers, asked at the first need and kept for the run.
    const TableCode& TableOf(const CTableName& table);
    // The routine `name` of `kind` as the source spells it (a routine's name has no letter
    // case); false when the source has none such, `listed` false when it could not tell.
    bool FindRoutine(const CTableName& name, RoutineKind kind, CTableName& spelled, bool& listed);
    const RoutineCode& RoutineOf(const CTableName& spelled, RoutineKind kind);

    CStoredCode& source_;
    std::map<CTableName, TableCode> tables_;
    std::map<std::string, DatabaseRoutines> routines_;  // by database
    std::map<std::pair<CTableName, RoutineKind>, RoutineCode> bodies_;
};
