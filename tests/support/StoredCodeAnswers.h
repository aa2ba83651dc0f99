#pragma once
// A source's stored code as a test defines it (BinlogStoredCode.h): tables with their triggers,
// routines with their bodies, questions that fail, and a count of the questions put.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogStoredCode.h"

namespace binlogtest {

class CStoredCodeAnswers : public CStoredCode {
  public:
    void AddTable(const std::string& database, const std::string& table) {
        tables_[{database, table}];
    }
    void AddTrigger(const std::string& database, const std::string& table, const std::string& name,
                    uint8_t changes, const std::string& body) {
        tables_[{database, table}].push_back(CStoredTrigger{name, changes, body, {}});
    }
    void AddRoutine(const std::string& database, const std::string& name, RoutineKind kind,
                    const std::string& body, bool readable = true) {
        routines_[{{database, name}, kind}] = CStoredRoutine{true, readable, body, {}};
    }
    // The questions about `table` fail.
    void FailTable(const std::string& database, const std::string& table) {
        failing_.insert({database, table});
    }

    CStoredTable Table(const CTableName& table) override {
        ++Questions[table.first + "." + table.second];
        CStoredTable out;
        out.Known = failing_.count(table) == 0;
        const auto found = tables_.find(table);
        if (!out.Known || found == tables_.end())
            return out;
        out.Exists = true;
        out.Name = table;
        out.Triggers = found->second;
        return out;
    }
    std::vector<CRoutineName> Routines(const std::string& database, bool& known) override {
        ++Questions["routines of " + database];
        known = true;
        std::vector<CRoutineName> names;
        for (const auto& [key, routine] : routines_) {
            if (key.first.first == database)
                names.push_back(CRoutineName{key.first.second, key.second});
        }
        return names;
    }
    CStoredRoutine Routine(const CTableName& routine, RoutineKind kind) override {
        ++Questions["body of " + routine.first + "." + routine.second];
        const auto found = routines_.find({routine, kind});
        return found == routines_.end() ? CStoredRoutine{true, false, "", {}} : found->second;
    }

    // The questions put, by what they asked about.
    std::map<std::string, int> Questions;

  private:
    std::map<CTableName, std::vector<CStoredTrigger>> tables_;
    std::map<std::pair<CTableName, RoutineKind>, CStoredRoutine> routines_;
    std::set<CTableName> failing_;
};

}  // namespace binlogtest
