#pragma once
// CNoticeThread: the main window's notice thread. It asks the web service for a notice at
// once and then after each pause of its schedule (6 h, then 18 h, alternately), and hands
// each notice to the UI thread with a queued call; it writes no shared value.
// Thread safety: the object lives on the UI thread and its members are called there, except
// SetNotifyTime, which any thread may call (notifyTime_ is guarded by mutex_).
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "tasks/transfer/web/NoticeFetch.h"

// The pauses between two turns; tests shorten them.
struct CNoticeSchedule {
    std::chrono::milliseconds FirstPause = std::chrono::hours(6);
    std::chrono::milliseconds SecondPause = std::chrono::hours(18);
};

class CNoticeThread : public QObject {
    Q_OBJECT

  public:
    explicit CNoticeThread(CNoticeSchedule schedule = {}, QObject* parent = nullptr);
    // Stops and joins the thread (StopNoticeThread).
    ~CNoticeThread() override;

    // Starts the thread unless it runs already. `request` names the web host, the data folder
    // (Temp/ of which receives the page) and the stored NotifyTime; the turns send the latest
    // SetNotifyTime value instead once there is one.
    void StartNoticeThread(CNoticeRequest request);
    bool IsRunning() const { return thread_.joinable(); }

    // Asks the thread to stop (a transfer in progress ends within about a second) and joins
    // it; notices it handed over that have not reached NoticeReady yet are dropped. Nothing
    // happens when it does not run.
    void StopNoticeThread();

    // The time stamp of the notice last shown: the next turns send it as "LAST_TIME".
    void SetNotifyTime(std::string time);

  signals:
    // A notice came; emitted on the UI thread.
    void NoticeReady(const CNoticeReply& reply);

  private:
    // The thread's body.
    void NoticeThread(std::stop_token stop, CNoticeRequest request);

    // Fixed after construction.
    const CNoticeSchedule schedule_;

    std::mutex mutex_;
    std::condition_variable_any pause_;  // waited on with the stop token; nothing notifies it
    std::string notifyTime_;             // guarded by mutex_

    std::jthread thread_;  // UI thread only
};
