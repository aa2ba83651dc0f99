#pragma once
// Small data folders for the program's tests, written with the program's own data-file
// functions: tasks of given ids, saved connections and error reports of given tasks.
#include <string>
#include <vector>

namespace apptest {

// A task that runs by hand, of type `type`.
struct TaskSpec {
    int id;
    std::string name;
    int type = 6;
};

// Writes tasks.tsk, connections.dat (`connections` of them) and Logs/errors.rpt (one report
// per entry of `reportTaskIds`, oldest first) into `data` (ending with '/'). The program's
// lists are empty again afterwards. True when every file was written.
bool WriteDataFolder(const std::string& data, const std::vector<TaskSpec>& tasks, int connections,
                     const std::vector<int>& reportTaskIds);

}  // namespace apptest
