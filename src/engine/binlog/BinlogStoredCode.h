#pragma once
// The source's stored code that a statement replayed from its log runs: the triggers of a table
// and the stored routines they call, as the source server defines them now. A statement logged
// as text (STATEMENT or MIXED format) runs them again where it is replayed, so what they write
// decides whether a selection may keep the statement (CTriggerReach). The source is asked over
// a connection, one database at a time (the names of its tables and views, its triggers and
// routines, and what the task's login may see there: one question each), a name at a time
// whether it is a view, and the foreign keys of the server that cascade once; tests give
// answers of their own.
// Thread safety: one thread at a time, and no other use of the connection during a question.
#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/session/LoginSight.h"
#include "engine/sql/StatementTables.h"

// Which kind of stored routine.
enum class RoutineKind : uint8_t { kProcedure, kFunction };

// A trigger as the source defines it.
struct CStoredTrigger {
    std::string Table;  // the table it is on, as the source spells it
    std::string Name;
    uint8_t Changes = 0;  // the change that fires it (a TableChange bit)
    std::string Body;
    CSqlReading Reading;  // as the sql_mode it was defined under reads its body
};

// A stored routine as the source lists it.
struct CStoredRoutine {
    std::string Name;
    RoutineKind Kind = RoutineKind::kProcedure;
    // The source showed its body: false when it does not show it to this login.
    bool Readable = false;
    std::string Body;
    CSqlReading Reading;  // as the sql_mode it was defined under reads its body
};

// A view as the source defines it.
struct CStoredView {
    std::string Name;
    std::string Body;  // its SELECT
};

// A foreign key that changes the rows of its table (the child) when the rows it refers to (in
// the parent) change: ON DELETE or ON UPDATE CASCADE or SET NULL. The server logs none of the
// rows it changes so.
struct CStoredCascade {
    CTableName Parent;    // the table referred to (database, name)
    CTableName Child;     // the table of the foreign key
    uint8_t Changes = 0;  // the changes of the parent it follows (kChangeUpdate, kChangeDelete)
};

// A database's stored code as the source shows it to the task's login now.
struct CStoredDatabase {
    // Every question was answered; false: the lists below are not to be trusted.
    bool Known = false;
    // What the login may see there: where it cannot, the lists below may lack what the source
    // has.
    CLoginSight Sight;
    // Its tables and views, as the source spells them: which names are views is asked of each
    // apart (CStoredCode::ViewNamed), at its first need.
    std::vector<std::string> Tables;
    std::vector<CStoredTrigger> Triggers;
    std::vector<CStoredRoutine> Routines;
};

class CStoredCode {
  public:
    virtual ~CStoredCode() = default;
    // The database `database` (as the log names it): its tables and views, its triggers and
    // routines.
    virtual CStoredDatabase Database(const std::string& database) = 0;
    // The view `name` of `database` with its body; none where it is no view (`known` false:
    // the question failed).
    virtual std::optional<CStoredView> ViewNamed(const std::string& database,
                                                 const std::string& name, bool& known) = 0;
    // The foreign keys of the server that follow the changes of the rows they refer to;
    // `known` false when the question failed.
    virtual std::vector<CStoredCascade> Cascades(bool& known) = 0;
};

class CStoredCodeConnection final : public CStoredCode {
  public:
    // `connection` is borrowed and must outlive this object; it is idle between questions, on
    // any character set whose names the log's bytes match.
    explicit CStoredCodeConnection(MYSQL* connection) : connection_(connection) {}

    // Its tables and views by name alone: telling a view from a table opens every table's
    // definition on some servers, which ViewNamed does for one name.
    CStoredDatabase Database(const std::string& database) override;
    std::optional<CStoredView> ViewNamed(const std::string& database, const std::string& name,
                                         bool& known) override;
    // From InnoDB's dictionary where the login may read it (PROCESS) and it names every table
    // as it is, which opens no table; else information_schema, which opens every table of the
    // server once.
    std::vector<CStoredCascade> Cascades(bool& known) override;

  private:
    MYSQL* const connection_;
    // The login's privileges, read at the first question.
    bool privilegesRead_ = false;
    CLoginPrivileges privileges_;
};
