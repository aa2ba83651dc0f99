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
// Enter does nothing. Escape or closing asks the worker to stop and cuts its session; the
// dialog ends once the worker has ended (within the session's time-outs: the connect time-out
// while it connects, at once while it lists), never before, and no thread is terminated.
// Thread safety: UI thread only (the worker follows wizard/workers/WaitWorker.h).
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"
#include "model/SelectionRecords.h"
#include "uikit/TavoCustomDialog.h"
#include "wizard/workers/WaitWorker.h"

class QTimer;
struct CConnectionJobState;

class CConnectWaitDlg : public CTavoCustomDialog {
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

    // Runs the dialog until the worker has ended: kIdOk when the collection succeeded,
    // kIdCancel when it failed or was cancelled. A dialog runs once.
    int DoModal();
    // Starts the worker and runs the dialog (QDialog's result).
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
    void OnCancel() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnTimer();
    // The phase's text with the current number of dots.
    void ShowStatus();
    void OnWorkerEnd(int exitCode);

    CConnectionBlock connection_;
    std::string databaseName_;
    std::vector<CDatabaseItem> collected_;
    unsigned int errorNumber_ = 0;
    QString errorText_;
    int dots_ = 0;
    int result_ = 0;
    QTimer* timer_ = nullptr;
    std::shared_ptr<CConnectionJobState> state_;
    CWaitWorker worker_;  // last: it goes first, while the dialog is whole
};

// Replaces `databases` (a task's selection list) by copies of the dialog's collected ones.
void CopyCollectedDatabases(std::vector<CDatabaseItem>& databases, const CConnectWaitDlg& dialog);
