#pragma once
// A source's stored code as a test defines it (BinlogStoredCode.h): tables with their triggers,
// routines with their bodies, databases whose questions fail or whose code the login cannot
// see, and a count of the questions put.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogCodeChanges.h"
#include "engine/binlog/BinlogStoredCode.h"

namespace binlogtest {

class CStoredCodeAnswers : public CStoredCode {
  public:
    void AddTable(const std::string& database, const std::string& table) {
        Of(database).Tables.push_back(table);
    }
    void AddTrigger(const std::string& database, const std::string& table, const std::string& name,
                    uint8_t changes, const std::string& body) {
        CStoredDatabase& code = Of(database);
        if (std::find(code.Tables.begin(), code.Tables.end(), table) == code.Tables.end())
            code.Tables.push_back(table);
        code.Triggers.push_back(CStoredTrigger{table, name, changes, body, {}});
    }
    void AddRoutine(const std::string& database, const std::string& name, RoutineKind kind,
                    const std::string& body, bool readable = true) {
        Of(database).Routines.push_back(CStoredRoutine{name, kind, readable, body, {}});
    }
    // The questions about `database` fail.
    void FailDatabase(const std::string& database) { failing_.insert(database); }
    // The login cannot see the triggers (`triggers`) or the routines (`routines`) of
    // `database`.
    void Hide(const std::string& database, bool triggers, bool routines) {
        CLoginSight& sight = Of(database).Sight;
        sight.Triggers = !triggers;
        sight.Routines = sight.Bodies = !routines;
    }

    CStoredDatabase Database(const std::string& database) override {
        ++Questions[database];
        if (failing_.count(database) != 0)
            return CStoredDatabase();
        CStoredDatabase out = Of(database);
        out.Known = true;
        return out;
    }

    // None of its names is a view.
    std::optional<CStoredView> ViewNamed(const std::string& database, const std::string& name,
                                         bool& known) override {
        ViewQuestions.emplace_back(database, name);
        known = true;
        return std::nullopt;
    }
    std::vector<CStoredCascade> Cascades(bool& known) override {
        ++Questions["cascades"];
        known = !cascadesFail_;
        return known ? cascades_ : std::vector<CStoredCascade>();
    }

    // The question of the foreign keys that cascade fails.
    void FailCascades() { cascadesFail_ = true; }

    // The questions put, by the database they asked about; the names asked whether they are
    // views.
    std::map<std::string, int> Questions;
    std::vector<CTableName> ViewQuestions;

  private:
    CStoredDatabase& Of(const std::string& database) {
        auto [found, added] = databases_.try_emplace(database);
        if (added) {
            CLoginSight& sight = found->second.Sight;
            sight.Known = sight.Triggers = sight.Routines = sight.Bodies = true;
            sight.TriggerGrant = "GRANT TRIGGER ON `" + database + "`.* TO `u`@`%`";
            sight.RoutineGrant = "GRANT SELECT ON `mysql`.`proc` TO `u`@`%`";
        }
        return found->second;
    }

    std::map<std::string, CStoredDatabase> databases_;
    std::set<std::string> failing_;
    std::vector<CStoredCascade> cascades_;
    bool cascadesFail_ = false;
};

// The range's changes of `statements`, run in the database `d` at the places 10, 20, 30...
inline CBinlogCodeChanges LoggedCodeChanges(const std::vector<std::string>& statements) {
    CBinlogCodeChanges changes;
    CBinlogPlace place = 0;
    for (const std::string& statement : statements)
        changes.NoteStatement(statement, "d", place += 10);
    return changes;
}

}  // namespace binlogtest
