#pragma once
// The source's stored code that a statement replayed from its log runs: the triggers of a table
// and the stored routines they call, as the source server defines them now. A statement logged
// as text (STATEMENT or MIXED format) runs them again where it is replayed, so what they write
// decides whether a selection may keep the statement (CTriggerReach). The source is asked over
// a connection (information_schema; each question names its table or routine in every part);
// tests give answers of their own.
// Thread safety: one thread at a time, and no other use of the connection during a question.
#include <mysql.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/StatementTables.h"

// Which kind of stored routine.
enum class RoutineKind : uint8_t { kProcedure, kFunction };

struct CRoutineName {
    std::string Name;
    RoutineKind Kind = RoutineKind::kProcedure;
};

// A trigger as the source defines it.
struct CStoredTrigger {
    std::string Name;
    uint8_t Changes = 0;  // the change that fires it (a TableChange bit)
    std::string Body;
    CSqlReading Reading;  // as the sql_mode it was defined under reads its body
};

// A table as the source has it now.
struct CStoredTable {
    // The source answered; false when its questions failed.
    bool Known = false;
    // A base table (not a view, nor a table it lacks), as the source spells it.
    bool Exists = false;
    CTableName Name;
    std::vector<CStoredTrigger> Triggers;
};

// A stored routine's definition.
struct CStoredRoutine {
    // The source answered; false when the question failed.
    bool Known = false;
    // The source showed it: false when it lacks it, or does not show its body to this login.
    bool Readable = false;
    std::string Body;
    CSqlReading Reading;  // as the sql_mode it was defined under reads its body
};

class CStoredCode {
  public:
    virtual ~CStoredCode() = default;
    // The table `table` (database, name) and its triggers.
    virtual CStoredTable Table(const CTableName& table) = 0;
    // The routines of `database`, as the source spells their names; `known` false when the
    // question failed.
    virtual std::vector<CRoutineName> Routines(const std::string& database, bool& known) = 0;
    // The routine `routine` (database, name, as Routines spells it) of `kind`.
    virtual CStoredRoutine Routine(const CTableName& routine, RoutineKind kind) = 0;
};

class CStoredCodeConnection final : public CStoredCode {
  public:
    // `connection` is borrowed and must outlive this object; it is idle between questions, on
    // any character set whose names the log's bytes match.
    explicit CStoredCodeConnection(MYSQL* connection) : connection_(connection) {}

    CStoredTable Table(const CTableName& table) override;
    std::vector<CRoutineName> Routines(const std::string& database, bool& known) override;
    CStoredRoutine Routine(const CTableName& routine, RoutineKind kind) override;

  private:
    MYSQL* const connection_;
};
