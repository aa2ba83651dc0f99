#pragma once
// The connect-and-collect wait dialog (dialog 250): while a source server page is left in the
// wizard, a worker connects to the server and collects what the selection pages offer: every
// database with its tables, views, triggers, procedures, functions and events (the two system
// schemas offered unselected), or the objects of one named database. The dialog shows an
// animated status text meanwhile.
//
// Use (the source pages): set the connection (a copy of the page's) and, for one database,
// its name; DoModal. kIdOk: CopyCollectedDatabases into the task. kIdCancel with an error
// number: ShowConnectError(page, ErrorNumber(), ErrorText()) and stay on the page. kIdCancel
// with error number 0: the user cancelled (Escape or closing the dialog); show nothing and
// stay.
//
// The wait follows the rule of every wait dialog (wizard/workers/DialogWorker.h): the worker
// owns its session, Enter does nothing, Escape or closing asks the worker to stop and cuts its
// session. The dialog then ends when the worker has ended (at once while it lists); a connect
// that keeps it longer (up to the session's connect time-out) is let go after the worker's
// stop bound and finishes on its own, touching nothing of the dialog.
// Thread safety: UI thread only.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"
#include "model/SelectionRecords.h"
#include "wizard/workers/WorkerDialog.h"

class QTimer;
struct CConnectionJobState;

class CConnectWaitDlg : public CWorkerDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 250;
    static constexpr int kIdStatus = 2479;
    // The status text's period.
    static constexpr int kTimerMs = 100;

    explicit CConnectWaitDlg(QWidget* parent = nullptr);
    ~CConnectWaitDlg() override;

    void SetConnection(const CConnectionBlock& connection) { connection_ = connection; }
    // One database to collect; empty (the default) for all databases.
    void SetDatabaseName(const std::string& name) { databaseName_ = name; }

    // DoModal (the base's) runs the dialog once: kIdOk when the collection succeeded,
    // kIdCancel when it failed or was cancelled. The worker starts with the run, so a dialog
    // that is only built (for its texts) reaches no server.
    int exec() override;

    // After kIdOk: the databases collected, in the server's order.
    const std::vector<CDatabaseItem>& CollectedDatabases() const { return collected_; }
    // After kIdCancel: the client library's error number and text; 0 and "" after a cancel.
    unsigned int ErrorNumber() const { return errorNumber_; }
    const QString& ErrorText() const { return errorText_; }
    // The text of the status label now.
    QString StatusText() const;

  protected:
    void OnInitDialog() override;
    void buildUi() override;
    void OnOK() override;
    void OnWorkerEnd(int exitCode, bool cancelled) override;
    void OnWorkerLetGo() override;

  private:
    void OnTimer();
    // The phase's text with the current number of dots.
    void ShowStatus();

    CConnectionBlock connection_;
    std::string databaseName_;
    std::vector<CDatabaseItem> collected_;
    unsigned int errorNumber_ = 0;
    QString errorText_;
    int dots_ = 0;
    QTimer* timer_ = nullptr;
    std::shared_ptr<CConnectionJobState> state_;
};

// Replaces `databases` (a task's selection list) by copies of the dialog's collected ones.
void CopyCollectedDatabases(std::vector<CDatabaseItem>& databases, const CConnectWaitDlg& dialog);
