/*
 * Works out what a logged SQL statement touches indirectly when it runs. CTriggerReach::Of reads
 * the statement's tables and hands them to a Walk, whose queue feeds the trigger, routine and view
 * bodies it meets back into the same Follow step until nothing new turns up. Walk holds the state
 * of one statement; CTriggerReach keeps what outlives it, namely the source's answers per
 * database, the parsed bodies and finished results. Queued code points into those caches, so their
 * entries must stay in place. FollowLog, where used, has to come before Of, because it decides
 * which definitions apply.
 */
#include "engine/binlog/BinlogTriggerReach.h"

#include <algorithm>
#include <deque>

#include "platform/AsciiCase.h"

namespace {

// TableOf asks this before it marks a database's triggers as unseen, so missing trigger rights on
// these schemas do not put them in Unseen.
bool IsSystemSchema(const std::string& database) {
    return AsciiEqualsNoCase(database, "mysql") ||
           AsciiEqualsNoCase(database, "information_schema") ||
           AsciiEqualsNoCase(database, "performance_schema");
}

}  // namespace

// One statement's way through the code it runs, breadth first: each piece of code read is
// followed once (a table's triggers once for each kind of change that reaches it, a routine
// once), so that the nearest way to each thing is found first and cycles end.
class CTriggerReach::Walk {
  public:
    explicit Walk(CTriggerReach& reach) : reach_(reach) {}

    // A Walk serves one statement: its sets are not cleared and found_ is moved out at the end.
    // The statement is queued directly, not through Push, whose kDynamicSql entry needs the name
    // of the code it reports.
    std::vector<CReached> From(const CStatementTables& statement) {
        code_.push_back(Code{&statement, {}, true});
        while (!code_.empty()) {
            const Code code = std::move(code_.front());
            code_.pop_front();
            Follow(code);
        }
        // A table written on the way, or by the statement itself, is no read.
        std::erase_if(found_, [&](const CReached& r) {
            // Decided only once the queue is empty, since one trigger may read t2 before another
            // is found to write it. told_ counts the two accesses apart, so both entries stand in
            // found_ until now.
            return r.How == CReached::kReads &&
                   (written_.count(r.Object) != 0 || own_.count(r.Object) != 0);
        });
        return std::move(found_);
    }

  private:
    struct Code {
        // Borrowed: for the statement it points to the local in Of, for other code into the caches
        // of CTriggerReach.
        const CStatementTables* Tables;
        std::vector<CReachStep> Path;  // the way to this code, itself its last step
        bool Statement;                // the statement itself
    };

    static CReachStep::Kind StepOf(RoutineKind kind) {
        return kind == RoutineKind::kFunction ? CReachStep::kFunction : CReachStep::kProcedure;
    }

    // Returns a copy, because several ways branch off one path: {t1, trg} becomes {t1, trg, t2}
    // for one table and {t1, trg, t3} for the next.
    static std::vector<CReachStep> Then(const std::vector<CReachStep>& path, CReachStep::Kind kind,
                                        const CTableName& name) {
        std::vector<CReachStep> longer = path;
        longer.push_back(CReachStep{kind, name});
        return longer;
    }

    // told_ ignores the path and the reason, so the first way found stays: a table read by two
    // triggers is told once, with the path of the trigger followed first.
    void Found(CReached::Access how, const CTableName& object, std::vector<CReachStep> path,
               std::string why = {}) {
        if (told_.emplace(how, object).second)
            found_.push_back(CReached{how, object, std::move(path), std::move(why)});
    }

    // The statement's own reads are left out, as only what lies beyond it is told; its writes,
    // procedures and functions still lead on to further code.
    void Follow(const Code& code) {
        for (const CTableWrite& write : code.Tables->Writes)
            FollowWrite(code, write);
        if (!code.Statement) {
            for (const CTableName& read : code.Tables->Reads) {
                // A table the log made, dropped or renamed stood there as it says.
                const CTriggersAt at = reach_.TriggersAt(read);
                if (!at.Existed)
                    continue;
                // The source's present table of this name cannot stand for the one the code read,
                // so the source is not asked about it, nor whether it is a view. After a later
                // rename of a to b, Now is b and the read is told as a.
                if (!at.Unknown.empty() || at.Now != read.second) {
                    Found(CReached::kReads, read, Then(code.Path, CReachStep::kTable, read));
                    continue;
                }
                // Reading fires no triggers, so false keeps TableOf from marking them unseen. A
                // Database without a Name means the source answered but has no such table, which
                // is then passed over.
                const TableRef table = reach_.TableOf(read, false);
                if (table.Database == nullptr) {
                    Found(CReached::kUnanswered, read, Then(code.Path, CReachStep::kTable, read));
                } else if (table.Name != nullptr) {
                    const CTableName name(read.first, *table.Name);
                    Found(CReached::kReads, name, Then(code.Path, CReachStep::kTable, name));
                    // A view reads the tables of its SELECT.
                    if (const CStoredView* view = reach_.ViewNamed(*table.Database, *table.Name);
                        view != nullptr && views_.insert(name).second)
                        Push(reach_.ViewTables(*table.Database, *view),
                             Then(code.Path, CReachStep::kView, name), name);
                }
            }
        }
        for (const CTableName& procedure : code.Tables->Procedures)
            FollowRoutine(code, procedure, RoutineKind::kProcedure);
        for (const CTableName& function : code.Tables->Functions)
            FollowRoutine(code, function, RoutineKind::kFunction);
    }

    // Resolves the written table, records it, then tells its cascades and queues its triggers:
    // first those the log defines, then those the source has.
    void FollowWrite(const Code& code, const CTableWrite& write) {
        // Every server has its own schemas, whose tables have no triggers.
        if (IsServerSchema(write.Table.first))
            return;
        // The table that stood there: as the source has it now, under the name it has now,
        // unless the log says otherwise.
        const CTriggersAt at = reach_.TriggersAt(write.Table);
        if (!at.Existed)
            return;
        TableRef table;
        if (!at.Now.empty()) {
            table = reach_.TableOf(CTableName(write.Table.first, at.Now), true);
            // An answer given before the log renamed the table still has its old name.
            if (table.Database != nullptr && table.Name == nullptr && at.Now != write.Table.second)
                table = reach_.TableOf(write.Table, true);
            if (table.Database == nullptr) {
                // Told for the statement's own target too, since it is the table's triggers that
                // are in question, not the table.
                Found(CReached::kUnanswered, write.Table,
                      Then(code.Path, CReachStep::kTable, write.Table));
                return;
            }
            // A name the source lacks, and the log made none: there was no such table. A view
            // written on the way is passed over, as one the statement writes itself.
            if (table.Name == nullptr && at.Unknown.empty())
                return;
            // code.Statement is tested before ViewNamed, so the source is not asked about views
            // for the statement's own targets.
            if (table.Name != nullptr && !code.Statement &&
                reach_.ViewNamed(*table.Database, *table.Name) != nullptr)
                return;
        }
        // The source's spelling is taken only while the table keeps its name: a write to orders
        // that the source lists as Orders becomes Orders, but if the log later renamed it to
        // old_orders, it stays orders. own_, written_ and followed_ all use this form.
        const CTableName name(write.Table.first,
                              table.Name != nullptr && at.Now == write.Table.second
                                  ? *table.Name
                                  : write.Table.second);
        std::vector<CReachStep> path = Then(code.Path, CReachStep::kTable, name);
        // The statement is first in the queue, so own_ is complete before any other code is
        // followed. A trigger that writes back to such a table adds no kWrites entry, yet its
        // change is still followed below.
        if (code.Statement)
            own_.insert(name);
        else if (own_.count(name) == 0 && written_.insert(name).second)
            Found(CReached::kWrites, name, path);
        // Only kinds of change new to this table go on. If kChangeUpdate was followed and a write
        // now brings kChangeUpdate | kChangeDelete, changes holds kChangeDelete alone. This ends
        // cycles: when triggers on t1 and t2 write each other's table, the repeated change leaves
        // 0.
        uint8_t& followed = followed_[name];
        const uint8_t changes = write.Changes & ~followed;
        followed |= write.Changes;
        // A write that only inserts does not make CascadeList ask the source. Parent is compared
        // exactly, so this counts on name having the source's spelling. The child is told and the
        // way ends there.
        if ((changes & (kChangeUpdate | kChangeDelete)) != 0) {
            for (const CStoredCascade& cascade : reach_.CascadeList()) {
                if (cascade.Parent == name && (cascade.Changes & changes) != 0)
                    Found(CReached::kCascades, cascade.Child,
                          Then(path, CReachStep::kTable, cascade.Child));
            }
        }
        // Stands after the cascades, which are told either way, and before the triggers, which
        // cannot be known for this table.
        if (!at.Unknown.empty()) {
            Found(CReached::kChangedSince, name, path, at.Unknown);
            return;
        }
        if (changes == 0)
            return;
        // These bodies come from the log, not from the source. A trigger lives in the schema of
        // its table, hence name.first in its name.
        for (const CStoredTrigger* trigger : at.Logged) {
            if ((trigger->Changes & changes) == 0)
                continue;
            const CTableName triggerName(name.first, trigger->Name);
            Push(reach_.LoggedTables(*trigger, name.first),
                 Then(path, CReachStep::kTrigger, triggerName), triggerName);
        }
        // Name is null here only when at.Now is empty, as the other cases have returned above; the
        // logged triggers were then the whole answer.
        if (table.Name == nullptr)
            return;
        const auto triggers = table.Database->TriggersOf.find(*table.Name);
        if (triggers == table.Database->TriggersOf.end())
            return;
        // The index i serves both Stored.Triggers and the cached bodies in TriggerTables. Names in
        // at.NotYet have to be in lower case, because only the source's name is lowered for the
        // comparison.
        for (const size_t i : triggers->second) {
            const CStoredTrigger& trigger = table.Database->Stored.Triggers[i];
            // One the log made after the statement was not there.
            if ((trigger.Changes & changes) == 0 ||
                std::find(at.NotYet.begin(), at.NotYet.end(), AsciiToLower(trigger.Name)) !=
                    at.NotYet.end())
                continue;
            const CTableName triggerName(name.first, trigger.Name);
            Push(reach_.TriggerTables(*table.Database, i),
                 Then(path, CReachStep::kTrigger, triggerName), triggerName);
        }
    }

    // Picks the definition that applies: none, one that cannot be known, the log's, or the
    // source's present one. For the last two, routines_ lets a routine through once, which ends
    // recursion; the kind is part of its key because a function and a procedure may share a name.
    void FollowRoutine(const Code& code, const CTableName& name, RoutineKind kind) {
        const CRoutineAt at = reach_.RoutineAt(name, kind);
        switch (at.At) {
            case CRoutineAt::kNone:
                return;
            case CRoutineAt::kUnknown:
                Found(CReached::kChangedSince, name, Then(code.Path, StepOf(kind), name),
                      at.Unknown);
                return;
            case CRoutineAt::kLogged: {
                const CTableName spelled(name.first, at.Logged->Name);
                if (!routines_.emplace(spelled, kind).second)
                    return;
                Found(CReached::kCalls, spelled, Then(code.Path, StepOf(kind), spelled));
                Push(reach_.LoggedTables(*at.Logged, name.first),
                     Then(code.Path, StepOf(kind), spelled), spelled);
                return;
            }
            case CRoutineAt::kAsNow:
                break;
        }
        DatabaseCode& database = reach_.DatabaseOf(name.first);
        if (!database.Stored.Known) {
            // The empty name stands for the whole database, so calls of f1 and f2 in it give one
            // entry, not two.
            const CTableName routines(name.first, std::string());
            Found(CReached::kUnanswered, routines, Then(code.Path, StepOf(kind), routines));
            return;
        }
        // A login that cannot list them all sees "none" where the source has one.
        if (!database.Stored.Sight.Routines)
            database.RoutinesUnseen = true;
        const auto found = database.Routines.find({kind, AsciiToLower(name.second)});
        // A name no stored function has is the server's own; a CALL of a procedure the source
        // lacks fails there too.
        if (found == database.Routines.end())
            return;
        const CStoredRoutine& routine = database.Stored.Routines[found->second];
        const CTableName spelled(name.first, routine.Name);
        if (!routines_.emplace(spelled, kind).second)
            return;
        Found(CReached::kCalls, spelled, Then(code.Path, StepOf(kind), spelled));
        // The call is already told; without a body the way ends here.
        if (!routine.Readable) {
            database.RoutinesUnseen = true;
            return;
        }
        Push(reach_.RoutineTables(database, found->second), Then(code.Path, StepOf(kind), spelled),
             spelled);
    }

    // Does not check for repeats: the callers do, through followed_, routines_ and views_. Code
    // with dynamic SQL is still queued, for the part of it that can be read.
    void Push(const CStatementTables& tables, std::vector<CReachStep> path,
              const CTableName& name) {
        if (tables.DynamicSql)
            Found(CReached::kDynamicSql, name, path);
        code_.push_back(Code{&tables, std::move(path), false});
    }

    CTriggerReach& reach_;
    std::deque<Code> code_;
    std::vector<CReached> found_;
    std::set<std::pair<CReached::Access, CTableName>> told_;
    std::set<CTableName> own_;                // written by the statement itself
    std::set<CTableName> written_;            // written on the way
    std::map<CTableName, uint8_t> followed_;  // the changes whose triggers were followed
    std::set<std::pair<CTableName, RoutineKind>> routines_;
    std::set<CTableName> views_;
};

namespace {

// The tables, routines and functions a statement names, as one text.
std::string TablesKey(const CStatementTables& tables) {
    // The zero bytes keep the names apart: reads of (a, bc) and (ab, c) would otherwise give the
    // same text. The order of the names counts, so the same tables in another order only cost a
    // second walk.
    std::string key;
    const auto add = [&](const CTableName& name, char kind) {
        key.push_back(kind);
        key += name.first;
        key.push_back('\0');
        key += name.second;
        key.push_back('\0');
    };
    // The tag carries the change bits, because an update and a delete of one table may fire
    // different triggers.
    for (const CTableWrite& write : tables.Writes)
        add(write.Table, static_cast<char>('0' + write.Changes));
    for (const CTableName& read : tables.Reads)
        add(read, 'r');
    for (const CTableName& procedure : tables.Procedures)
        add(procedure, 'p');
    for (const CTableName& function : tables.Functions)
        add(function, 'f');
    key.push_back(tables.DynamicSql ? 'd' : '-');
    return key;
}

}  // namespace

// A result taken from walked_ loses nothing for Unseen: the first walk set the flags, and they
// stay set on the database.
std::vector<CReached> CTriggerReach::Of(std::string_view statement, const std::string& database,
                                        const CSqlReading& reading) {
    const CStatementTables tables = ReadStatementTables(statement, database, reading);
    // Where the range changed no code, statements that name the same tables reach the same
    // (the source's answers are the run's): the way is followed once.
    if (changes_ != nullptr && !changes_->InOrder().empty())
        return Walk(*this).From(tables);
    std::string key = TablesKey(tables);
    if (const auto walked = walked_.find(key); walked != walked_.end())
        return walked->second;
    std::vector<CReached> reached = Walk(*this).From(tables);
    // Nothing is evicted. Once kWalksKept results are held, statements with new keys are walked
    // each time.
    if (walked_.size() < kWalksKept)
        walked_.emplace(std::move(key), reached);
    return reached;
}

// Goes one level only; children of the children are not added. Table names are compared without
// case, as the caller's spelling may differ from the source's, but database names exactly.
std::vector<CTableName> CTriggerReach::CascadesFrom(const CTableName& table, uint8_t changes) {
    std::vector<CTableName> children;
    for (const CStoredCascade& cascade : CascadeList()) {
        if ((cascade.Changes & changes) != 0 && cascade.Parent.first == table.first &&
            AsciiEqualsNoCase(cascade.Parent.second, table.second))
            children.push_back(cascade.Child);
    }
    return children;
}

const std::vector<CStoredCascade>& CTriggerReach::CascadeList() {
    if (!cascadesRead_) {
        // cascadesRead_ is set even when the question fails, so it is asked once. cascadesKnown_
        // then tells an empty list from a missing answer.
        cascades_ = source_.Cascades(cascadesKnown_);
        cascadesRead_ = true;
    }
    return cascades_;
}

// Uses DatabaseOf, not TableOf, so a lookup here does not mark the database's triggers as unseen.
CTableName CTriggerReach::TableOfTrigger(const CTableName& trigger) {
    const DatabaseCode& database = DatabaseOf(trigger.first);
    for (const CStoredTrigger& stored : database.Stored.Triggers) {
        if (AsciiEqualsNoCase(stored.Name, trigger.second))
            return {trigger.first, stored.Table};
    }
    return CTableName();
}

std::vector<CUnseenCode> CTriggerReach::Unseen() const {
    std::vector<CUnseenCode> unseen;
    for (const auto& [name, database] : databases_) {
        if (database.TriggersUnseen || database.RoutinesUnseen)
            unseen.push_back(CUnseenCode{name, database.TriggersUnseen, database.RoutinesUnseen,
                                         &database.Stored.Sight});
    }
    // databases_ is sorted by name: with zeta met first (Order 0) and alpha second (Order 1), the
    // map gives alpha first and this puts zeta back in front.
    std::sort(unseen.begin(), unseen.end(), [&](const CUnseenCode& a, const CUnseenCode& b) {
        return databases_.at(a.Database).Order < databases_.at(b.Database).Order;
    });
    return unseen;
}

// A failed answer is kept as well, with Stored.Known false, so the source is asked once per
// database name. The returned reference stays valid, since std::map does not move its entries.
CTriggerReach::DatabaseCode& CTriggerReach::DatabaseOf(const std::string& database) {
    const auto known = databases_.find(database);
    if (known != databases_.end())
        return known->second;
    DatabaseCode code;
    code.Name = database;
    code.Stored = source_.Database(database);
    code.Order = databases_.size();
    const CStoredDatabase& stored = code.Stored;
    // emplace keeps the first entry, so of two tables that differ only in case, TablesNoCase finds
    // the one listed first.
    for (size_t i = 0; i < stored.Tables.size(); ++i) {
        code.Tables.emplace(stored.Tables[i], i);
        code.TablesNoCase.emplace(AsciiToLower(stored.Tables[i]), i);
    }
    for (size_t i = 0; i < stored.Triggers.size(); ++i)
        code.TriggersOf[stored.Triggers[i].Table].push_back(i);
    for (size_t i = 0; i < stored.Routines.size(); ++i)
        code.Routines.emplace(
            std::make_pair(stored.Routines[i].Kind, AsciiToLower(stored.Routines[i].Name)), i);
    // Sized once and not grown later: queued code holds pointers to these elements, which a
    // reallocation would leave dangling.
    code.TriggerTables.resize(stored.Triggers.size());
    code.RoutineTables.resize(stored.Routines.size());
    return databases_.emplace(database, std::move(code)).first->second;
}

CTriggerReach::TableRef CTriggerReach::TableOf(const CTableName& table, bool triggers) {
    DatabaseCode& database = DatabaseOf(table.first);
    TableRef ref;
    if (!database.Stored.Known)
        return ref;
    ref.Database = &database;
    // A login without TRIGGER there sees no trigger, and without any right no table. The
    // server's own schemas hold no triggers.
    if (triggers && !database.Stored.Sight.Triggers && !IsSystemSchema(table.first))
        database.TriggersUnseen = true;
    // The exact spelling goes first, so where Orders and orders both exist each finds itself; only
    // a name such as ORDERS falls back to the lower-case index.
    auto found = database.Tables.find(table.second);
    if (found != database.Tables.end()) {
        ref.Name = &database.Stored.Tables[found->second];
    } else if (found = database.TablesNoCase.find(AsciiToLower(table.second));
               found != database.TablesNoCase.end()) {
        ref.Name = &database.Stored.Tables[found->second];
    }
    return ref;
}

namespace {

// What a stored body does to tables, read at its first use (`tables` keeps it).
template <class Stored>
const CStatementTables& BodyTables(std::optional<CStatementTables>& tables, const Stored& stored,
                                   const std::string& database) {
    // An empty optional means not read yet, so a body that touches no table is not read again.
    if (!tables)
        tables = ReadStatementTables(stored.Body, database, stored.Reading);
    return *tables;
}

}  // namespace

const CStatementTables& CTriggerReach::TriggerTables(DatabaseCode& database, size_t trigger) {
    return BodyTables(database.TriggerTables[trigger], database.Stored.Triggers[trigger],
                      database.Name);
}

const CStatementTables& CTriggerReach::RoutineTables(DatabaseCode& database, size_t routine) {
    return BodyTables(database.RoutineTables[routine], database.Stored.Routines[routine],
                      database.Name);
}

template <class Stored>
const CStatementTables& CTriggerReach::LoggedTables(const Stored& stored,
                                                    const std::string& database) {
    // The key is the definition's address, shared by triggers and routines, so the log's
    // definitions must stay where they are while this object is in use.
    const auto [at, made] = loggedTables_.try_emplace(&stored);
    if (made)
        at->second = ReadStatementTables(stored.Body, database, stored.Reading);
    return at->second;
}

CTriggersAt CTriggerReach::TriggersAt(const CTableName& table) const {
    if (changes_ == nullptr || place_ == nullptr) {
        CTriggersAt at;
        // Now has to be filled: FollowWrite takes an empty Now as a sign not to look for the table
        // in the source.
        at.Now = table.second;
        return at;
    }
    return changes_->TriggersAt(table, *place_);
}

CRoutineAt CTriggerReach::RoutineAt(const CTableName& routine, RoutineKind kind) const {
    if (changes_ == nullptr || place_ == nullptr)
        return CRoutineAt();
    return changes_->RoutineAt(routine, kind, *place_);
}

const CStoredView* CTriggerReach::ViewNamed(DatabaseCode& database, const std::string& name) {
    // The empty optional stored first is also the lasting answer for a name that is a table, so
    // each name is asked once.
    const auto [at, first] = database.Views.try_emplace(AsciiToLower(name));
    if (first) {
        // A question that fails leaves the name a table: what it reads is still told.
        bool known = false;
        at->second = source_.ViewNamed(database.Name, name, known);
    }
    return at->second ? &*at->second : nullptr;
}

const CStatementTables& CTriggerReach::ViewTables(DatabaseCode& database, const CStoredView& view) {
    const auto [at, first] = database.ViewTables.try_emplace(AsciiToLower(view.Name));
    if (first)
        at->second = ReadStatementTables(view.Body, database.Name);
    return at->second;
}
