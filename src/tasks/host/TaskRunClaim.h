#pragma once
// One run of a task at a time per data folder, whatever process runs it: a run claims its
// task with an exclusive lock on the file "Runs/<task id>.lock" of the data folder, which the
// kernel frees when the run ends or its process dies. The role token keeps the processes of
// one runtime folder apart; this claim also keeps apart those of different runtime folders
// (two users' sessions, a root and a user service) that work on one data folder, whose runs
// of one task would write one history and one set of run logs at once.
//
// The claim's file says who holds it: the program, its process id and its user. While a run
// goes on, a note beside it ("Runs/<task id>.run") tells when it began and which run log it
// writes; the run removes the note when its end is recorded. A note whose claim is free is
// therefore a run whose process died in the middle: the next holder of the claim finds it.
// Thread safety: one thread at a time per object.
#include <cstdint>
#include <string>

#include "platform/RoleLock.h"

inline constexpr const char* kRunsFolderName = "Runs/";

// Results of CTaskRunClaim::Take.
enum TaskRunClaimResult : int {
    kClaimTaken = 1,         // this object holds the task until Release or its end
    kClaimHeld = 0,          // another process runs the task
    kClaimRefused = -1,      // the claim's file cannot be made or taken: the run is refused
    kClaimNoDataFolder = -2  // no data folder is set (a host on no folder): nothing to claim
};

// What a run whose process died in the middle left of itself in its task's claim.
struct CCutOffRun {
    int64_t StartTime = 0;  // the run's start (its LastRunTime)
    std::string RunLog;     // its run log's tail path below Logs/; "" when it had none
    std::string Holder;     // who ran it, as Take tells a holder
    int64_t Pid = 0;        // the process id of who ran it; 0 when its note does not say
};

class CTaskRunClaim {
  public:
    // Claims task `taskId` in the data folder g_DataFolder, without waiting. kClaimHeld with
    // `holder` telling who runs it ("brisklyn-service, process 4711, user alice"; "another
    // process" when its file does not say). kClaimRefused with `holder` the sentence that
    // names the file and why it cannot be taken (LockFileProblem: it cannot be opened, is a
    // link, is not a regular file; or Runs/ cannot be made): a run that cannot claim its task
    // could run beside another one of it, and never goes on. kClaimNoDataFolder when no data
    // folder is set.
    int Take(int32_t taskId, std::string& holder);
    void Release();

    // While the claim is held: the run that held it before and never ended, as its note
    // tells. False when no such run is noted (or its note cannot be read).
    bool FindCutOffRun(CCutOffRun& run) const;
    // While the claim is held: notes that a run began at `startTime` (seconds since 1970)
    // writing the run log `runLog` (tail path; "" for none), for whoever takes the claim next
    // should this process die before NoteRunEnded.
    void NoteRunBegun(int64_t startTime, const std::string& runLog);
    // While the claim is held: the run's end is recorded; its note goes.
    void NoteRunEnded();

    // While the claim is held: the list of the files that cut runs of the claimed task left and
    // that could not be removed then ("Runs/<id>.left", beside the lock and the note); "" without
    // a claim.
    std::string LeftFilesPath() const;

    // True when a run of the task in g_DataFolder left its note: one that goes on in another
    // process, or one that was cut off. Reads no claim.
    static bool RunNoted(int32_t taskId);
    // True when cut runs of the task in g_DataFolder left files listed to be removed later
    // (LeftFilesPath). Reads no claim.
    static bool LeftFilesNoted(int32_t taskId);

  private:
    CRoleLock lock_;
    std::string notePath_;  // the note of the task claimed; set by Take
};
