/*
 * Runs a loop on its own thread that fetches a notice, hands it over as a queued signal and
 * pauses. The time stamp is shared under mutex_ and read anew each turn, so SetNotifyTime affects
 * the next fetch.
 */
#include "app/notices/NoticeThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

CNoticeThread::CNoticeThread(CNoticeSchedule schedule, QObject* parent)
    : QObject(parent), schedule_(schedule) {}

CNoticeThread::~CNoticeThread() {
    StopNoticeThread();
}

void CNoticeThread::StartNoticeThread(CNoticeRequest request) {
    if (IsRunning())
        return;
    // Set before the thread starts, so its first turn already reads this value.
    SetNotifyTime(request.NotifyTime);
    thread_ = std::jthread([this, request = std::move(request)](std::stop_token stop) {
        NoticeThread(stop, request);
    });
}

void CNoticeThread::StopNoticeThread() {
    if (!IsRunning())
        return;
    thread_.request_stop();
    thread_.join();
    // Whatever the thread queued before it ended is too late now.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void CNoticeThread::SetNotifyTime(std::string time) {
    std::lock_guard lock(mutex_);
    notifyTime_ = std::move(time);
}

void CNoticeThread::NoticeThread(std::stop_token stop, CNoticeRequest request) {
    bool secondPause = false;
    while (!stop.stop_requested()) {
        {
            std::lock_guard lock(mutex_);
            request.NotifyTime = notifyTime_;
        }
        CNoticeReply reply;
        if (FetchNotice(request, reply, stop) == kNoticeCame && !stop.stop_requested()) {
            QMetaObject::invokeMethod(
                this, [this, reply] { emit NoticeReady(reply); }, Qt::QueuedConnection);
        }
        const std::chrono::milliseconds pause =
            secondPause ? schedule_.SecondPause : schedule_.FirstPause;
        // The pauses alternate: FirstPause, SecondPause, FirstPause and so on.
        secondPause = !secondPause;
        std::unique_lock lock(mutex_);
        // The predicate is never true, so only the timeout or a stop request ends the wait. The
        // mutex is released meanwhile, so SetNotifyTime is not held up.
        pause_.wait_for(lock, stop, pause, [] { return false; });
    }
}
