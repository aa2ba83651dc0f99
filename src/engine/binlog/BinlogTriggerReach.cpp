#include "engine/binlog/BinlogTriggerReach.h"

#include <algorithm>
#include <deque>

#include "platform/AsciiCase.h"

// One statement's way through the code it runs, breadth first: each piece of code read is
// followed once (a table's triggers once for each kind of change that reaches it, a routine
// once), so that the nearest way to each thing is found first and cycles end.
class CTriggerReach::Walk {
  public:
    explicit Walk(CTriggerReach& reach) : reach_(reach) {}

    std::vector<CReached> From(const CStatementTables& statement) {
        code_.push_back(Code{&statement, {}, true});
        while (!code_.empty()) {
            const Code code = std::move(code_.front());
            code_.pop_front();
            Follow(code);
        }
        // A table written on the way, or by the statement itself, is no read.
        std::erase_if(found_, [&](const CReached& r) {
            return r.How == CReached::kReads &&
                   (written_.count(r.Object) != 0 || own_.count(r.Object) != 0);
        });
        return std::move(found_);
    }

  private:
    struct Code {
        const CStatementTables* Tables;
        std::vector<CReachStep> Path;  // the way to this code, itself its last step
        bool Statement;                // the statement itself
    };

    static CReachStep::Kind StepOf(RoutineKind kind) {
        return kind == RoutineKind::kFunction ? CReachStep::kFunction : CReachStep::kProcedure;
    }

    static std::vector<CReachStep> Then(const std::vector<CReachStep>& path, CReachStep::Kind kind,
                                        const CTableName& name) {
        std::vector<CReachStep> longer = path;
        longer.push_back(CReachStep{kind, name});
        return longer;
    }

    void Found(CReached::Access how, const CTableName& object, std::vector<CReachStep> path) {
        if (told_.emplace(how, object).second)
            found_.push_back(CReached{how, object, std::move(path)});
    }

    void Follow(const Code& code) {
        for (const CTableWrite& write : code.Tables->Writes)
            FollowWrite(code, write);
        if (!code.Statement) {
            for (const CTableName& read : code.Tables->Reads) {
                const TableCode& table = reach_.TableOf(read);
                if (!table.Known)
                    Found(CReached::kUnanswered, read, Then(code.Path, CReachStep::kTable, read));
                else if (table.Exists)
                    Found(CReached::kReads, table.Name,
                          Then(code.Path, CReachStep::kTable, table.Name));
            }
        }
        for (const CTableName& procedure : code.Tables->Procedures)
            FollowRoutine(code, procedure, RoutineKind::kProcedure);
        for (const CTableName& function : code.Tables->Functions)
            FollowRoutine(code, function, RoutineKind::kFunction);
    }

    void FollowWrite(const Code& code, const CTableWrite& write) {
        // Every server has its own schemas, whose tables have no triggers.
        if (IsServerSchema(write.Table.first))
            return;
        const TableCode& table = reach_.TableOf(write.Table);
        if (table.Known && !table.Exists)
            return;
        std::vector<CReachStep> path =
            Then(code.Path, CReachStep::kTable, table.Known ? table.Name : write.Table);
        if (!table.Known) {
            Found(CReached::kUnanswered, write.Table, std::move(path));
            return;
        }
        if (code.Statement)
            own_.insert(table.Name);
        else if (own_.count(table.Name) == 0 && written_.insert(table.Name).second)
            Found(CReached::kWrites, table.Name, path);
        uint8_t& followed = followed_[table.Name];
        const uint8_t changes = write.Changes & ~followed;
        followed |= write.Changes;
        for (const TriggerCode& trigger : table.Triggers) {
            if ((trigger.Changes & changes) == 0)
                continue;
            const CTableName name(table.Name.first, trigger.Name);
            Push(trigger.Tables, Then(path, CReachStep::kTrigger, name), name);
        }
    }

    void FollowRoutine(const Code& code, const CTableName& name, RoutineKind kind) {
        CTableName spelled;
        bool listed = false;
        if (!reach_.FindRoutine(name, kind, spelled, listed)) {
            // A name no stored function has is the server's own; a CALL of a procedure the
            // source lacks fails there too.
            if (!listed) {
                const CTableName routines(name.first, std::string());
                Found(CReached::kUnanswered, routines, Then(code.Path, StepOf(kind), routines));
            }
            return;
        }
        if (!routines_.emplace(spelled, kind).second)
            return;
        const RoutineCode& routine = reach_.RoutineOf(spelled, kind);
        std::vector<CReachStep> path = Then(code.Path, StepOf(kind), spelled);
        if (!routine.Readable) {
            Found(routine.Known ? CReached::kNotShown : CReached::kUnanswered, spelled,
                  std::move(path));
            return;
        }
        Push(routine.Tables, std::move(path), spelled);
    }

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
};

std::vector<CReached> CTriggerReach::Of(std::string_view statement, const std::string& database,
                                        const CSqlReading& reading) {
    const CStatementTables tables = ReadStatementTables(statement, database, reading);
    return Walk(*this).From(tables);
}

const CTriggerReach::TableCode& CTriggerReach::TableOf(const CTableName& table) {
    const auto known = tables_.find(table);
    if (known != tables_.end())
        return known->second;
    const CStoredTable stored = source_.Table(table);
    TableCode code;
    code.Known = stored.Known;
    code.Exists = stored.Exists;
    code.Name = stored.Exists ? stored.Name : table;
    for (const CStoredTrigger& trigger : stored.Triggers) {
        code.Triggers.push_back(
            TriggerCode{trigger.Name, trigger.Changes,
                        ReadStatementTables(trigger.Body, code.Name.first, trigger.Reading)});
    }
    return tables_.emplace(table, std::move(code)).first->second;
}

bool CTriggerReach::FindRoutine(const CTableName& name, RoutineKind kind, CTableName& spelled,
                                bool& listed) {
    auto known = routines_.find(name.first);
    if (known == routines_.end()) {
        DatabaseRoutines routines;
        for (CRoutineName& routine : source_.Routines(name.first, routines.Known))
            routines.Names.emplace(std::make_pair(routine.Kind, AsciiToLower(routine.Name)),
                                   std::move(routine.Name));
        known = routines_.emplace(name.first, std::move(routines)).first;
    }
    listed = known->second.Known;
    const auto found = known->second.Names.find(std::make_pair(kind, AsciiToLower(name.second)));
    if (found == known->second.Names.end())
        return false;
    spelled = {name.first, found->second};
    return true;
}

const CTriggerReach::RoutineCode& CTriggerReach::RoutineOf(const CTableName& spelled,
                                                           RoutineKind kind) {
    const auto key = std::make_pair(spelled, kind);
    const auto known = bodies_.find(key);
    if (known != bodies_.end())
        return known->second;
    const CStoredRoutine stored = source_.Routine(spelled, kind);
    RoutineCode code;
    code.Known = stored.Known;
    code.Readable = stored.Readable;
    if (stored.Readable)
        code.Tables = ReadStatementTables(stored.Body, spelled.first, stored.Reading);
    return bodies_.emplace(key, std::move(code)).first->second;
}
