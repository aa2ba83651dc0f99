// How the service's client makes sure that the task it addresses is the task the service
// holds under that id (TaskHost.h, "The service's tasks").
#include <algorithm>
#include <thread>

#include "model/TaskCodes.h"
#include "tasks/host/TaskHost.h"

namespace {

// How long a command waits for the service's first status table on a new link, and an add for
// the id the service gave: the service answers within a notifier cycle or two.
constexpr std::chrono::milliseconds kServiceAnswer{10000};
constexpr std::chrono::milliseconds kServicePoll{20};

bool Holds(const std::vector<int32_t>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string Described(const CTaskRecord& task) {
    return "\"" + task.Name + "\" (" + TaskTypeText(task.Type) + ")";
}

bool SameTask(const CTaskRecord& a, const CTaskRecord& b) {
    return a.Name == b.Name && a.Type == b.Type;
}

}  // namespace

bool CTaskHost::WaitForService(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (handleInput_)
            handleInput_();
        std::this_thread::sleep_for(kServicePoll);
    }
    return true;
}

void CTaskHost::RefuseServiceTask(int32_t taskId, const std::string& why) {
    if (observer_ != nullptr)
        observer_->OnServiceTaskRefused(taskId, why);
}

bool CTaskHost::GivesTasksToService() const {
    return SendsToService() && link_ != nullptr && link_->IsLinkUp();
}

bool CTaskHost::IsServiceForeign(int32_t id) const {
    std::lock_guard lock(foreignMutex_);
    return foreignIds_.count(id) != 0;
}

void CTaskHost::SetServiceForeign(int32_t id, bool foreign) {
    std::lock_guard lock(foreignMutex_);
    if (foreign)
        foreignIds_.insert(id);
    else
        foreignIds_.erase(id);
}

bool CTaskHost::CheckServiceTask(const CTaskRecord& task) {
    if (link_ == nullptr)
        return true;
    // A link just made has not had the service's first table yet; after it, every change of
    // the service's list comes with a table (a task just given to it is listed already).
    std::vector<int32_t> ids;
    WaitForService([&] { return link_->LastServiceTable(ids) > 0; }, kServiceAnswer);
    const bool listed = Holds(ids, task.ID);
    std::string why;
    CTaskRecord theirs;
    const int read = listed ? link_->ReadServiceTask(task.ID, theirs, why) : 1;
    if (read == 0 && SameTask(theirs, task)) {
        SetServiceForeign(task.ID, false);
        return true;
    }
    if (read == 0) {
        why = "Task " + std::to_string(task.ID) + " is " + Described(task) +
              " here, but the service's task " + std::to_string(task.ID) + " is " +
              Described(theirs) +
              ". The two task lists differ: nothing was sent to the service, and nothing runs.";
    } else if (read > 0) {
        why = "The service has no task " + std::to_string(task.ID) + " " + Described(task) +
              ": nothing was sent to the service, and nothing runs.";
    } else {
        why = "The service's task list cannot be read (" + why + "), so task " +
              std::to_string(task.ID) + " " + Described(task) +
              " cannot be told apart from another: nothing was sent to the service, and "
              "nothing runs.";
    }
    SetServiceForeign(task.ID, true);
    RefuseServiceTask(task.ID, why);
    return false;
}

bool CTaskHost::MaySend(const CTaskListItem& item) {
    if (link_ == nullptr || !link_->IsLinkUp())
        return false;
    return CheckServiceTask(item.GetTask());
}

int32_t CTaskHost::AddServiceTask(const CTaskRecord& task) {
    std::vector<int32_t> before;
    const uint64_t tables = link_->LastServiceTable(before);
    link_->SendTaskRecord(kServiceAddTask, task);
    int32_t found = -1;
    std::string why;
    WaitForService(
        [&] {
            std::vector<int32_t> ids;
            if (link_->LastServiceTable(ids) <= tables)
                return false;
            for (const int32_t id : ids) {
                if (Holds(before, id) || list_.FindTaskItem(id))
                    continue;
                CTaskRecord theirs;
                if (link_->ReadServiceTask(id, theirs, why) == 0 && SameTask(theirs, task)) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        kServiceAnswer);
    if (found < 0) {
        RefuseServiceTask(-1,
                          "The service did not answer with the new task " + Described(task) +
                              (why.empty() ? std::string() : " (" + why + ")") +
                              ": it is not added here, so that no row shows another task's state.");
    }
    return found;
}
