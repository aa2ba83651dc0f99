#include "wizard/options/FtpTestWorker.h"

#include "tasks/transfer/FtpClient.h"

int TestFtpLogin(const CFtpConnectBlock& settings, const FtpTrustSettings& trust,
                 std::string& error) {
    CFtpClient client(settings, trust);
    const bool sftp = settings.FTPType != kFtpTypeFtp;
    const int rc = sftp ? client.ConnectSftp() : client.ConnectFtp();
    if (rc != 0) {
        error = sftp ? "SFTP connect failed!" : client.GetLastErrorText();
        return -1;
    }
    client.Disconnect();
    error.clear();
    return 0;
}

CFtpTestWorker::CFtpTestWorker(QObject* parent) : QObject(parent) {}

CFtpTestWorker::~CFtpTestWorker() {
    Wait();
}

bool CFtpTestWorker::Start(const CFtpConnectBlock& settings, const FtpTrustSettings& trust) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    const unsigned serial = ++serial_;
    thread_ = std::thread([this, serial, settings, trust] {
        std::string error;
        const int rc = TestFtpLogin(settings, trust, error);
        const QString text = QString::fromStdString(error);
        // The destructor joins this thread before the object goes, so the call is either
        // delivered to a live worker or dropped with it.
        QMetaObject::invokeMethod(
            this, [this, serial, rc, text] { OnThreadDone(serial, rc, text); },
            Qt::QueuedConnection);
    });
    return true;
}

void CFtpTestWorker::Wait() {
    if (thread_.joinable())
        thread_.join();
    if (running_) {
        running_ = false;
        ++serial_;  // the queued result of the test just waited for is stale now
    }
}

void CFtpTestWorker::OnThreadDone(unsigned serial, int rc, const QString& error) {
    if (!running_ || serial != serial_)
        return;
    if (thread_.joinable())
        thread_.join();
    running_ = false;
    emit finished(rc, error);
}
