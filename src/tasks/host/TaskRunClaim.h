#pragma once
// One run of a task at a time per data folder, whatever process runs it: a run claims its
// task with an exclusive lock on the file "Runs/<task id>.lock" of the data folder, which the
// kernel frees when the run ends or its process dies. The role token keeps the processes of
// one runtime folder apart; this claim also keeps apart those of different runtime folders
// (two users' sessions, a root and a user service) that work on one data folder, whose runs
// of one task would write one history and one set of run logs at once.
//
// The claim's file says who holds it: the program, its process id and its user.
// Thread safety: one thread at a time per object.
#include <cstdint>
#include <string>

#include "platform/RoleLock.h"

inline constexpr const char* kRunsFolderName = "Runs/";

// Results of CTaskRunClaim::Take.
enum TaskRunClaimResult : int {
    kClaimTaken = 1,      // this object holds the task until Release or its end
    kClaimHeld = 0,       // another process runs the task
    kClaimUnchecked = -1  // no data folder, or its claim file cannot be made: not claimed
};

class CTaskRunClaim {
  public:
    // Claims task `taskId` in the data folder g_DataFolder, without waiting. kClaimHeld with
    // `holder` telling who runs it ("brisklyn-service, process 4711, user alice"; "another
    // process" when its file does not say). kClaimUnchecked when nothing can be claimed: a
    // data folder that cannot be written cannot have runs to keep apart either.
    int Take(int32_t taskId, std::string& holder);
    void Release();

  private:
    CRoleLock lock_;
};
