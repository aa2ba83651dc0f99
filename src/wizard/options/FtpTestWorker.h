#pragma once
// The login test of the FTP options on a thread of its own, so the window keeps painting while
// the client waits for the server. The result comes back as the signal `finished`, queued to
// the thread that owns the worker (the UI thread).
// Thread safety: Start, IsRunning and Wait on the owning thread only; the thread reads only
// its own copies of the settings.
#include <QObject>
#include <QString>
#include <string>
#include <thread>

#include "model/OptionRecords.h"
#include "tasks/transfer/FtpSessionParams.h"

// Logs in to the server of `settings` as the options page tests it: SFTP when FTPType is not
// 0, else FTP or FTPS. 0 on success; -1 with `error` set: "SFTP connect failed!" for SFTP,
// the client's reason for FTP (it never holds a password). Blocks for at most the client's
// time-outs.
int TestFtpLogin(const CFtpConnectBlock& settings, const FtpTrustSettings& trust,
                 std::string& error);

class CFtpTestWorker : public QObject {
    Q_OBJECT

  public:
    explicit CFtpTestWorker(QObject* parent = nullptr);
    // Waits for a running test: the client's time-outs bound the wait.
    ~CFtpTestWorker() override;

    // Starts a test on copies of the settings; false (nothing started) while one runs.
    bool Start(const CFtpConnectBlock& settings, const FtpTrustSettings& trust);
    bool IsRunning() const { return running_; }
    // Waits until the running test's thread has ended; its result is then dropped, `finished`
    // is not sent for it.
    void Wait();

  signals:
    // rc 0 success, -1 failure with `error`; sent on the owning thread.
    void finished(int rc, const QString& error);

  private:
    // Runs on the owning thread, queued there by the test thread; `serial` names the test.
    void OnThreadDone(unsigned serial, int rc, const QString& error);

    std::thread thread_;
    bool running_ = false;
    unsigned serial_ = 0;  // of the running test; a result of another test is stale
};
