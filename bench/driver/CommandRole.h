#pragma once
// Who runs the tasks while a command of brisklyn-bench works on a data folder.
//
// One process at a time runs the tasks of a runtime folder: the one that holds the role token
// (RuntimeFolder.h). A command that runs a task or changes the task list either takes the token
// itself and keeps it until it ends, or, when brisklyn-service holds it and runs the tasks of
// the same data folder, works as the service's client: its commands go to the service, which
// runs the task or changes its own task list and file. When any other process holds the token
// (the desktop program, another command, a service of another data folder or one that serves
// another client) the command refuses, saying why: nothing runs a task or writes tasks.tsk
// behind the back of the process that holds the role.
// Thread safety: one thread at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/TaskRecord.h"
#include "tasks/servicelink/ServiceLink.h"

class CCommandRole {
  public:
    enum Mode : int {
        kRefused = 0,  // Why() says why
        kHere = 1,     // this process holds the token until the object goes
        kService = 2,  // the service's client; FirstTable() holds the service's tasks
    };

    CCommandRole();
    // Says goodbye to the service, or gives the token back.
    ~CCommandRole();
    CCommandRole(const CCommandRole&) = delete;
    CCommandRole& operator=(const CCommandRole&) = delete;

    // Settles the role for the data folder `dataFolder` (as the command line gave it), in the
    // runtime folder of GetServiceRuntimeFolder. Refuses first a runtime folder or a data
    // folder that other users could change (PrepareRuntimeFolder, CheckDataFolder). Waits a few
    // seconds at most for the service's first status table. The mode.
    int Settle(const std::string& dataFolder);
    const std::string& Why() const { return why_; }

    // The service's task list when it was joined: one record per task, deleted ones included.
    const std::vector<CTaskStatusRecord>& FirstTable() const { return firstTable_; }
    // The service's record of a task in that table, or null.
    const CTaskStatusRecord* FirstRecord(int32_t taskId) const;

    // kService only: the link, for commands and for following the service's messages
    // (CServiceLink::ReadMessage).
    CServiceLink& Link() { return *link_; }

    // kService only: gives `task` to the service, which numbers it from the data folder's one
    // task-id allocator, and waits until a status table lists it and the service's task list
    // file holds it under that id (written back into task.ID); then starts its run logs anew
    // as the task wizard does. 0; -1 with `error` set when the service did not take the task
    // or could not save it.
    int AddTaskThroughService(CTaskRecord& task, std::string& error);

  private:
    // Reads messages until a status table comes (kept in `table`) or `bound` passes. 1, 0 on
    // the bound, -1 when the service went.
    int NextStatusTable(std::vector<CTaskStatusRecord>& table, std::chrono::milliseconds bound);

    std::string dataFolder_;
    std::unique_ptr<CServiceLink> link_;
    int mode_ = kRefused;
    std::string why_;
    std::vector<CTaskStatusRecord> firstTable_;
};

// The lowest task id above every id of `table` (0 for an empty table).
int32_t NextFreeTaskId(const std::vector<CTaskStatusRecord>& table);
