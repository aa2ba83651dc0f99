#pragma once
// How far a statement logged as text (STATEMENT or MIXED format) reaches where it is replayed:
// through the triggers of every table it writes (those its kind of change fires), the
// procedures they CALL and the stored functions they call, to any depth, to the tables written
// and read on the way. A selection that keeps the statement but not such a table, or such a
// table but not the statement, replays it in part (CSelectionFilter tells it).
// Each database's tables, triggers and routines are asked of the source once for the run (with
// what the task's login may see there), and each trigger's and routine's body is read once
// (StatementTables.h); a cycle of triggers and routines ends where it comes back. Where the
// login cannot see a database's triggers or routines, what the source shows there is no answer:
// the reach keeps the database in Unseen, for the run to tell.
// Thread safety: one thread at a time (the run's).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogCodeChanges.h"
#include "engine/binlog/BinlogStoredCode.h"
#include "engine/sql/StatementTables.h"

// One step of the way from a statement to what it reaches.
struct CReachStep {
    enum Kind : uint8_t { kTable, kTrigger, kProcedure, kFunction, kView };
    Kind StepKind = kTable;
    CTableName Name;  // database, name (a trigger's database is its table's)
};

// One thing a statement reaches beyond the tables it names itself.
struct CReached {
    enum Access : uint8_t {
        kWrites,        // Object is a table written on the way
        kReads,         // Object is a table read on the way, and not written
        kUnanswered,    // Object is a table whose triggers, or a database (its name alone) whose
                        // routines the source was asked for and did not answer (the question
                        // failed)
        kDynamicSql,    // Object is a routine or trigger that runs SQL built from a text: what
                        // that SQL does cannot be read
        kCalls,         // Object is a routine called on the way (its kind the last step's)
        kCascades,      // Object is a table whose rows a foreign key changes with those of the
                        // table before it on the way (ON DELETE or ON UPDATE CASCADE or SET NULL)
        kChangedSince,  // Object is a table whose triggers, or a routine, the log changed after
                        // the statement in a way that does not tell what stood there when it
                        // ran (Why says how)
    };
    Access How = kWrites;
    CTableName Object;
    // The way there, from the table the statement writes (or the routine it calls) to Object
    // (its last step): the shortest one.
    std::vector<CReachStep> Path;
    std::string Why;  // kChangedSince: what the log changed
};

// What the task's login could not see in a database that the statements reached: where it
// cannot, the source's answer "none" is no answer.
struct CUnseenCode {
    std::string Database;
    bool Triggers = false;               // the triggers of its tables
    bool Routines = false;               // its routines, or their bodies
    const CLoginSight* Sight = nullptr;  // what the login may see there, and the grants
};

class CTriggerReach {
  public:
    // `source` is borrowed and must outlive this object.
    explicit CTriggerReach(CStoredCode& source) : source_(source) {}
    CTriggerReach(const CTriggerReach&) = delete;
    CTriggerReach& operator=(const CTriggerReach&) = delete;

    // The range's changes of stored code, and the place in the log of the statement that Of
    // reads next (both borrowed, until set again): the triggers and routines a statement runs
    // are those that stood at its place (BinlogCodeChanges.h). Without them: as the source has
    // them now.
    void FollowLog(const CBinlogCodeChanges* changes, const CBinlogPlace* place) {
        changes_ = changes;
        place_ = place;
    }

    // What `statement`, run with `database` as its default database and read as `reading`
    // (its session's sql_mode and character set), reaches: each table and
    // each piece of code that cannot be read once, nearest first. The tables the statement
    // itself writes and reads are not listed (their triggers are followed); a table both
    // written and read on the way is listed as written. Tables only as the source has them now
    // (a name that is none, or a view, is passed over), spelled as it spells them.
    std::vector<CReached> Of(std::string_view statement, const std::string& database,
                             const CSqlReading& reading = {});

    // The tables whose foreign keys follow the changes `changes` (TableChange bits) of
    // `table` (ON DELETE or ON UPDATE CASCADE or SET NULL); none where the source cannot say
    // (CascadesUnanswered).
    std::vector<CTableName> CascadesFrom(const CTableName& table, uint8_t changes);
    // Whether the source was asked which foreign keys cascade, for a change that they may
    // follow, and did not answer: no cascade found is then no answer.
    bool CascadesUnanswered() const { return cascadesRead_ && !cascadesKnown_; }

    // The table the source has the trigger `trigger` (database, name) on; empty when it has no
    // such trigger, or cannot say.
    CTableName TableOfTrigger(const CTableName& trigger);

    // The databases whose triggers or routines the statements so far needed and the login
    // could not see, in the order first met; the pointers live as long as this object.
    std::vector<CUnseenCode> Unseen() const;

  private:
    // A database's code as the source returned it, with the bodies read at their first need.
    struct DatabaseCode {
        std::string Name;  // as the log names it
        CStoredDatabase Stored;
        std::map<std::string, size_t> Tables;        // index in Stored.Tables, by the name
        std::map<std::string, size_t> TablesNoCase;  // the same, by the name in lower case
        std::map<std::string, std::vector<size_t>> TriggersOf;           // by the table's spelling
        std::map<std::pair<RoutineKind, std::string>, size_t> Routines;  // by lower-case name
        std::vector<std::optional<CStatementTables>> TriggerTables;      // by Stored.Triggers
        std::vector<std::optional<CStatementTables>> RoutineTables;      // by Stored.Routines
        // Whether each name of Stored.Tables read or written on the way is a view, asked at its
        // first need (by the name in lower case), and what a view's body reads.
        std::map<std::string, std::optional<CStoredView>> Views;
        std::map<std::string, CStatementTables> ViewTables;
        bool TriggersUnseen = false;
        bool RoutinesUnseen = false;
        size_t Order = 0;
    };
    // A table as the source has it.
    struct TableRef {
        DatabaseCode* Database = nullptr;   // null: its database's questions failed
        const std::string* Name = nullptr;  // the source's spelling; null: it has no such table
    };
    class Walk;

    DatabaseCode& DatabaseOf(const std::string& database);
    // The table `table` of the source; with `triggers` (they are to be followed), whether the
    // login sees them is noted.
    TableRef TableOf(const CTableName& table, bool triggers);
    const CStatementTables& TriggerTables(DatabaseCode& database, size_t trigger);
    const CStatementTables& RoutineTables(DatabaseCode& database, size_t routine);
    // The view `name` (a name of Stored.Tables) of `database`; null where it is a table. What
    // its body reads.
    const CStoredView* ViewNamed(DatabaseCode& database, const std::string& name);
    const CStatementTables& ViewTables(DatabaseCode& database, const CStoredView& view);
    // The body of a trigger or routine the log defines (in the database `database`), read once.
    template <class Stored>
    const CStatementTables& LoggedTables(const Stored& stored, const std::string& database);

    // The triggers of `table`, and the routine `routine`, that stood at the statement's place.
    CTriggersAt TriggersAt(const CTableName& table) const;
    CRoutineAt RoutineAt(const CTableName& routine, RoutineKind kind) const;

    // The server's cascading foreign keys, asked at the first change they may follow.
    const std::vector<CStoredCascade>& CascadeList();

    CStoredCode& source_;
    std::map<std::string, DatabaseCode> databases_;
    bool cascadesRead_ = false;
    bool cascadesKnown_ = false;
    std::vector<CStoredCascade> cascades_;
    const CBinlogCodeChanges* changes_ = nullptr;
    const CBinlogPlace* place_ = nullptr;
    std::map<const void*, CStatementTables> loggedTables_;  // by the logged definition
    // What statements reached, by the tables they name (Of), while the range changed no code;
    // at most kWalksKept of them.
    static constexpr size_t kWalksKept = 100000;
    std::unordered_map<std::string, std::vector<CReached>> walked_;
};
