#include "wizard/workers/DialogWorker.h"

#include <QMetaObject>
#include <system_error>
#include <utility>

void CWorkerLink::Post(std::function<void()> call) {
    // The lock keeps the receiver from being let go (and then destroyed) while the call is
    // queued; a queued call whose receiver is destroyed later is dropped by Qt.
    std::lock_guard lock(mutex_);
    if (receiver_ != nullptr)
        QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void CWorkerLink::Detach() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

CDialogWorker::CDialogWorker(QObject* receiver) : receiver_(receiver) {}

CDialogWorker::~CDialogWorker() {
    StopAndWait();
    if (link_)
        link_->Detach();
}

bool CDialogWorker::Start(Job job, std::function<void(int exitCode)> onEnd) {
    if (link_)
        return false;
    link_ = std::make_shared<CWorkerLink>(receiver_);
    try {
        thread_ = std::thread([link = link_, job = std::move(job), onEnd = std::move(onEnd)]() {
            const int exitCode = job(*link);
            link->Post([onEnd, exitCode] { onEnd(exitCode); });
            link->ended_.Set();
        });
    } catch (const std::system_error&) {
        link_->Detach();
        return false;
    }
    return true;
}

void CDialogWorker::RequestStop() {
    if (link_)
        link_->RequestStop();
}

bool CDialogWorker::StopRequested() const {
    return link_ && link_->StopRequested();
}

bool CDialogWorker::Wait(std::chrono::milliseconds bound) {
    if (!thread_.joinable())
        return true;
    if (!link_->ended_.WaitFor(bound))
        return false;
    thread_.join();  // the thread is at its last step
    return true;
}

bool CDialogWorker::StopAndWait(std::chrono::milliseconds bound) {
    RequestStop();
    if (Wait(bound))
        return true;
    // Never killed: the thread ends by itself, keeping the shared state it writes alive, and
    // nothing it posts from now on reaches the dialog.
    link_->Detach();
    thread_.detach();
    return false;
}
