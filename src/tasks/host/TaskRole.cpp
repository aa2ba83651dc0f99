// The task host's side of the role changes that the service link's listener drives.
#include <thread>

#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

// How long a hand-over waits for the local runs to end. A run that is still going after its
// stop request keeps the role here: two processes must never run tasks at once.
constexpr std::chrono::milliseconds kHandOverWait{10000};
constexpr std::chrono::milliseconds kWorkerPoll{100};

}  // namespace

bool CTaskHost::WaitWorkersEnded(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        {
            std::lock_guard lock(workersMutex_);
            ReapEndedWorkers();
            if (workers_.empty())
                return true;
            for (const WorkerPtr& run : workers_)
                run->CancelActiveSession();
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kWorkerPoll);
    }
}

int CTaskHost::HandOverTaskRole() {
    std::lock_guard role(roleMutex_);
    if (isHost_.load() == 0)
        return kHostDone;
    {
        std::lock_guard lock(workersMutex_);
        handingOver_ = true;
    }
    for (const CTaskItemList::ItemPtr& item : list_.Items())
        StopLocalTask(item, false);
    if (!WaitWorkersEnded(kHandOverWait)) {
        // Runs may start here again until the next attempt; should the service go meanwhile,
        // this process simply stays the host.
        std::lock_guard lock(workersMutex_);
        handingOver_ = false;
        return kHostNotDone;
    }
    {
        // From here commands go to the service, and no run starts here.
        std::lock_guard lock(workersMutex_);
        isHost_ = 0;
        handingOver_ = false;
    }
    StopHostThreads();
    if (link_ != nullptr && roleNegotiated_) {
        link_->ReleaseTaskRole();
        roleNegotiated_ = false;
    }
    NotifyStatusChanged();
    return kHostDone;
}

int CTaskHost::TakeTaskRole() {
    if (!mayRunTasks_ || StartTaskHost(0) == kHostNotDone)
        return kHostNotDone;
    if (link_ != nullptr)
        link_->DisconnectService();
    {
        // Runs the service had under way when it went do not go on here.
        std::lock_guard lock(workersMutex_);
        for (const CTaskItemList::ItemPtr& item : list_.Items()) {
            if (item->WorkerParam.load() == nullptr && item->RunState.load() != kTaskStopped) {
                item->RunState = kTaskStopped;
                item->Progress = 0;
            }
        }
    }
    // Runs the service had under way when it was killed end as cut off.
    MarkCutOffRuns(list_);
    cutOffFilesKept_ = true;
    SignalStatusChanged();
    // The schedules the service followed go on here.
    StartScheduledTasks();
    return kHostDone;
}
