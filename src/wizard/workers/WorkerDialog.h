#pragma once
// CWorkerDialog: the base of the small modal wait dialogs that run one job on a worker
// (CDialogWorker, whose header states the rule they all follow). It ties the job's end to the
// dialog's end:
// - StartWorker (from OnInitDialog) starts the job; when it has ended and been joined,
//   OnWorkerEnd gets its exit code on the UI thread, and decides how the dialog ends.
// - Cancel, Escape and the close box ask the job to stop and disable the Cancel button; the
//   job's end then closes the dialog (OnWorkerEnd is told it was cancelled). Should the job
//   not end within kWorkerStopBound, the dialog lets it go and ends with Cancel all the same.
// - Enter never closes the dialog.
// - Once the dialog has ended, whatever the job posted late is ignored; the destructor stops
//   and waits for a job still running.
// Thread safety: UI thread only.
#include "uikit/TavoCustomDialog.h"
#include "wizard/workers/DialogWorker.h"

class QVBoxLayout;

class CWorkerDialog : public CTavoCustomDialog {
    Q_OBJECT

  public:
    CWorkerDialog(unsigned templateId, QWidget* parent);
    ~CWorkerDialog() override;

    // kIdOk or kIdCancel, as the derived dialog ended it.
    int DoModal();

  protected:
    // Starts the job; false when it could not be started (the dialog then ends with Cancel
    // as soon as it runs, through OnWorkerEnd with exit code -1).
    bool StartWorker(CDialogWorker::Job job);
    // The job has ended (and been joined); `cancelled` when the user asked it to stop. The
    // derived dialog reads the shared state and calls EndDialog.
    virtual void OnWorkerEnd(int exitCode, bool cancelled) = 0;
    // The job was let go after the bound; the dialog ends with Cancel. The default only ends.
    virtual void OnWorkerLetGo();

    // Ends the dialog once with kIdOk or kIdCancel.
    void EndDialog(int result);
    bool HasEnded() const { return ended_; }
    bool CancelRequested() const { return cancelRequested_; }

    void OnCancel() override;
    void keyPressEvent(QKeyEvent* event) override;

    // The layout of a small wait dialog: the fixed size and margins, and (AddCancelRow) the
    // Cancel button at the right end of a row of its own.
    QVBoxLayout* MakeWaitLayout(int width, int height);
    void AddCancelRow(QVBoxLayout* layout);

    CDialogWorker m_Worker;

  private:
    void WorkerEnded(int exitCode);

    bool cancelRequested_ = false;
    bool ended_ = false;
};
