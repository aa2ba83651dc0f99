/*
 * Runs one job at a time on its own thread and brings its end back to the receiver's thread as a
 * queued call. Start launches the job, the thread posts Finish as its last act, and Finish joins
 * the thread before it calls onEnd.
 */
#include "wizard/workers/WaitWorker.h"

#include <utility>

void CWaitLink::Post(std::function<void()> call) {
    // Held while queuing, so Detach cannot return between the null test and the use of receiver_.
    std::lock_guard lock(mutex_);
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void CWaitLink::Detach() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

CWaitWorker::CWaitWorker(QObject* receiver) : receiver_(receiver) {}

CWaitWorker::~CWaitWorker() {
    if (link_) {
        link_->Detach();
        link_->RequestStop();
    }
    if (thread_.joinable())
        thread_.join();
}

bool CWaitWorker::Start(Job job, std::function<void(int exitCode)> onEnd) {
    if (running_)
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable())
        thread_.join();
    auto link = std::make_shared<CWaitLink>(receiver_);
    link_ = link;
    running_ = true;
    thread_ = std::thread([this, link, job = std::move(job), onEnd = std::move(onEnd)] {
        const int exitCode = job(*link);
        // The last act of the thread: once the receiver runs this, only the join is left. A
        // worker destroyed meanwhile has detached the link, so `this` is never reached late.
        link->Post([this, link, exitCode, onEnd] { Finish(link, exitCode, onEnd); });
    });
    return true;
}

void CWaitWorker::Finish(const std::shared_ptr<CWaitLink>& link, int exitCode,
                         const std::function<void(int)>& onEnd) {
    if (link != link_ || !running_)
        return;
    if (thread_.joinable())
        thread_.join();
    // Cleared before onEnd, so that onEnd can start the next job.
    running_ = false;
    if (onEnd)
        onEnd(exitCode);
}

void CWaitWorker::RequestStop() {
    if (running_ && link_)
        link_->RequestStop();
}

// Still answers for the last job after it has ended, until Start replaces the link.
bool CWaitWorker::StopRequested() const {
    return link_ && link_->StopRequested();
}
