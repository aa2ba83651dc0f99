#include "wizard/connections/ConnectWaitDlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/connections/ConnectionJobs.h"

namespace {

constexpr char kConnectingText[] = "Connecting to the server.";
constexpr char kCollectingText[] = "Collecting the database information.";
constexpr int kDotCycle = 12;  // 0 to 11 dots

}  // namespace

CConnectWaitDlg::CConnectWaitDlg(QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent), worker_(this) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Connecting"));
}

CConnectWaitDlg::~CConnectWaitDlg() = default;

void CConnectWaitDlg::buildUi() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // No caption: a thin border of its own marks the window.
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("waitFrame"));
    frame->setStyleSheet(QStringLiteral("#waitFrame { border: 1px solid palette(shadow); }"));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(24, 20, 24, 20);
    auto* status = MakeControl<QLabel>(frame, kIdStatus, QStringLiteral("Connecting..."));
    // The longest text with all its dots fits without the dialog growing.
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(
        QString::fromLatin1(kCollectingText) + QString(kDotCycle - 1, u'.')));
    inner->addWidget(status);
    outer->addWidget(frame);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &CConnectWaitDlg::OnTimer);
}

void CConnectWaitDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    static_cast<QLabel*>(Control(kIdStatus))->setText(QString::fromLatin1(kConnectingText));
}

int CConnectWaitDlg::exec() {
    EnsureInitialized();
    // The worker starts with the modal run, so a dialog only built (for its texts) reaches no
    // server.
    if (!worker_.IsRunning() && !state_) {
        collected_.clear();
        state_ = std::make_shared<CConnectionJobState>();
        auto state = state_;
        const CConnectionBlock connection = connection_;
        const std::string database = databaseName_;
        worker_.Start(
            [this, state, connection, database](CWaitLink& link) {
                // `this` is reached only through calls posted to the dialog itself.
                return ConnectAndCollectThread(
                    connection, database, link.StopToken(), *state,
                    [this, &link] { link.Post([this] { ShowStatus(); }); });
            },
            [this](int exitCode) { OnWorkerEnd(exitCode); });
        timer_->start();
    }
    return CTavoCustomDialog::exec();
}

QString CConnectWaitDlg::StatusText() const {
    return static_cast<QLabel*>(Control(kIdStatus))->text();
}

void CConnectWaitDlg::OnTimer() {
    dots_ = (dots_ + 1) % kDotCycle;
    ShowStatus();
}

void CConnectWaitDlg::ShowStatus() {
    const bool connected = state_ && state_->connected;
    static_cast<QLabel*>(Control(kIdStatus))
        ->setText(QString::fromLatin1(connected ? kCollectingText : kConnectingText) +
                  QString(dots_, u'.'));
}

void CConnectWaitDlg::OnWorkerEnd(int exitCode) {
    timer_->stop();
    if (exitCode == kJobSucceeded && !worker_.StopRequested()) {
        collected_ = std::move(state_->databases);
        result_ = kIdOk;
        QDialog::done(QDialog::Accepted);
        return;
    }
    if (exitCode == kJobFailed && !worker_.StopRequested()) {
        errorNumber_ = state_->errorNumber;
        errorText_ = QString::fromStdString(state_->errorText);
    }
    result_ = kIdCancel;
    QDialog::done(QDialog::Rejected);
}

int CConnectWaitDlg::DoModal() {
    result_ = kIdCancel;
    exec();
    return result_;
}

void CConnectWaitDlg::OnOK() {
    // Enter never ends the wait.
}

void CConnectWaitDlg::OnCancel() {
    // The dialog ends when the worker has ended (OnWorkerEnd), never before.
    worker_.RequestStop();
}

void CConnectWaitDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CTavoCustomDialog::keyPressEvent(event);
}

void CConnectWaitDlg::closeEvent(QCloseEvent* event) {
    if (worker_.IsRunning()) {
        worker_.RequestStop();
        event->ignore();
        return;
    }
    CTavoCustomDialog::closeEvent(event);
}

void CopyCollectedDatabases(std::vector<CDatabaseItem>& databases, const CConnectWaitDlg& dialog) {
    databases = dialog.CollectedDatabases();
}
