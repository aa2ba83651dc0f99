#pragma once
// run-task's side of a run in brisklyn-service: the run-now command, then the service's
// messages followed until that run has ended, its records printed as they come.
#include <csignal>
#include <cstdint>

#include "CommandRole.h"
#include "model/LogRecords.h"

// Prints one run-log record as run-task prints a run log: "YYYY-MM-DD HH:MM:SS  info|error
// text" (local time), the text as records show it (ShownRecordText: one line).
void PrintRunLogRecord(const CLogRecord& record);

// Prints the records of the task run-task runs, as they come. Those before the run's own
// "Running..." are an earlier run's (one that was cut off, which the task host marks when it
// starts or before the run): they go to stderr under a heading that says so, and stdout holds
// the run's own records alone.
// Thread safety: one thread at a time.
class CRunRecordPrinter {
  public:
    // Prints `record`. True when it is an error record of the run itself.
    bool Print(const CLogRecord& record);

  private:
    bool running_ = false;
    bool earlierShown_ = false;
};

// How a run that run-task asked for ended.
struct CRunOutcome {
    int Result = -1;       // how it ended (TaskLastRunCode)
    int ErrorRecords = 0;  // error records the run logged
};

// Asks the service (`role` in CCommandRole::kService) to run the task now and follows the run
// to its end, printing the task's records; returns as soon as the status table that shows the
// end comes (the service sends every record of the run before it). A stop signal (`stopSignal` set
// nonzero) sends the stop command once. 0 with `outcome` filled; -1 with `error` set when the task
// runs in the service already, the service did not start the run, it went before the run ended,
// or the run had not ended 10 s after the stop command.
int FollowServiceRun(CCommandRole& role, int32_t taskId,
                     const volatile std::sig_atomic_t& stopSignal, CRunOutcome& outcome,
                     std::string& error);
