/*
 * Ties one worker job to a modal dialog. The job's exit code passes through WorkerEnded to the
 * derived OnWorkerEnd, which picks the result; a failed start takes the same path. Cancelling a
 * running job requests a stop and arms a timer, and ended_ makes whatever arrives after the
 * dialog's end a no-op.
 */
#include "wizard/workers/WorkerDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"

CWorkerDialog::CWorkerDialog(unsigned templateId, QWidget* parent)
    : CTavoCustomDialog(templateId, parent), m_Worker(this) {}

CWorkerDialog::~CWorkerDialog() {
    // Derived members are already destroyed here, so a job still running must not use them.
    m_Worker.StopAndWait();
}

int CWorkerDialog::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

bool CWorkerDialog::StartWorker(CDialogWorker::Job job) {
    if (m_Worker.Start(std::move(job), [this](int exitCode) { WorkerEnded(exitCode); }))
        return true;
    // Deferred to the event loop, so StartWorker returns to its caller before OnWorkerEnd runs.
    QTimer::singleShot(0, this, [this] { WorkerEnded(-1); });
    return false;
}

void CWorkerDialog::WorkerEnded(int exitCode) {
    if (ended_)
        return;
    m_Worker.Wait();  // posted as the job's last act: the wait is short
    OnWorkerEnd(exitCode, cancelRequested_);
}

void CWorkerDialog::OnWorkerLetGo() {
    EndDialog(kIdCancel);
}

void CWorkerDialog::EndDialog(int result) {
    if (ended_)
        return;
    ended_ = true;
    QDialog::done(result == kIdOk ? QDialog::Accepted : QDialog::Rejected);
}

void CWorkerDialog::OnCancel() {
    if (ended_)
        return;
    // With no job left to wait for, the dialog ends here; an end report still queued then finds
    // ended_ set.
    if (!m_Worker.IsRunning()) {
        EndDialog(kIdCancel);
        return;
    }
    if (cancelRequested_)
        return;
    cancelRequested_ = true;
    if (QWidget* cancel = Control(kIdCancelButton))
        cancel->setEnabled(false);
    m_Worker.RequestStop();
    QTimer::singleShot(kWorkerStopBound, this, [this] {
        if (ended_)
            return;
        m_Worker.StopAndWait(std::chrono::milliseconds(0));
        OnWorkerLetGo();
    });
}

void CWorkerDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting keeps the key from QDialog's default-button handling and from the parent
        // widget.
        event->accept();
        return;
    }
    CTavoCustomDialog::keyPressEvent(event);
}

QVBoxLayout* CWorkerDialog::MakeWaitLayout(int width, int height) {
    setFixedSize(width, height);
    // Constructing with the dialog as parent installs the layout, so this is for one call per
    // dialog.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    return layout;
}

void CWorkerDialog::AddCancelRow(QVBoxLayout* layout) {
    auto* cancel = MakeControl<QPushButton>(this, kIdCancelButton);
    cancel->setAutoDefault(false);  // Enter never presses it
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    layout->addLayout(row);
}
