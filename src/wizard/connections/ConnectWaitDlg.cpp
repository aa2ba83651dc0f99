/*
 * Shows an animated status while a worker connects to a MySQL server and lists its databases, then
 * ends with OK or Cancel. exec() starts the worker, and both sides share state_, which the worker
 * fills. While the worker runs, the dialog reads only the atomic `connected` flag from it;
 * OnWorkerEnd takes over the databases or the error afterwards. A worker that is let go keeps its
 * own share of the state, and the dialog ends without reading any result.
 */
#include "wizard/connections/ConnectWaitDlg.h"

#include <QFrame>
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

CConnectWaitDlg::CConnectWaitDlg(QWidget* parent) : CWorkerDialog(kTemplateId, parent) {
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
    CWorkerDialog::OnInitDialog();
    static_cast<QLabel*>(Control(kIdStatus))->setText(QString::fromLatin1(kConnectingText));
}

int CConnectWaitDlg::exec() {
    EnsureInitialized();
    // state_ also marks that a worker was started: a further exec() starts no second one.
    if (!state_) {
        collected_.clear();
        state_ = std::make_shared<CConnectionJobState>();
        timer_->start();
        // The worker may outlive the dialog, so it gets copies of the settings and a share of the
        // state. Capturing `link` by reference below is enough because `connected` is called only
        // while ConnectAndCollectThread runs.
        StartWorker([state = state_, connection = connection_, database = databaseName_,
                     dialog = this](CWorkerLink& link) {
            // The dialog pointer is used only inside the posted call (UI thread).
            const auto connected = [&link, dialog] {
                link.Post([dialog] { dialog->ShowStatus(); });
            };
            return ConnectAndCollectThread(connection, database, link.StopToken(), *state,
                                           connected);
        });
    }
    return CWorkerDialog::exec();
}

QString CConnectWaitDlg::StatusText() const {
    return static_cast<QLabel*>(Control(kIdStatus))->text();
}

void CConnectWaitDlg::OnTimer() {
    // Counts 0 to 11 and wraps, as (11 + 1) % 12 is 0; at 100 ms a tick the dots start over every
    // 1.2 seconds.
    dots_ = (dots_ + 1) % kDotCycle;
    ShowStatus();
}

void CConnectWaitDlg::ShowStatus() {
    if (HasEnded())
        return;
    const bool connected = state_ && state_->connected;
    static_cast<QLabel*>(Control(kIdStatus))
        ->setText(QString::fromLatin1(connected ? kCollectingText : kConnectingText) +
                  QString(dots_, u'.'));
}

void CConnectWaitDlg::OnWorkerEnd(int exitCode, bool cancelled) {
    timer_->stop();
    if (!cancelled && exitCode == kJobSucceeded) {
        // The worker has ended, so its plain fields may be read and the list moved out.
        collected_ = std::move(state_->databases);
        EndDialog(kIdOk);
        return;
    }
    // After a cancel the error number stays 0, by which the caller tells it from a failure.
    if (!cancelled && exitCode == kJobFailed) {
        errorNumber_ = state_->errorNumber;
        errorText_ = QString::fromStdString(state_->errorText);
    }
    EndDialog(kIdCancel);
}

void CConnectWaitDlg::OnWorkerLetGo() {
    // The worker may still be writing to the state here, so no result is taken from it.
    timer_->stop();
    EndDialog(kIdCancel);
}

void CConnectWaitDlg::OnOK() {
    // Enter never ends the wait.
}

void CopyCollectedDatabases(std::vector<CDatabaseItem>& databases, const CConnectWaitDlg& dialog) {
    databases = dialog.CollectedDatabases();
}
