#pragma once
// The MySQL connection page (dialog 213): the one tab of the connection tab control
// (MysqlOptionTab.h). It edits a working copy of one connection: host, port, user name,
// password, the character-set choice and the protocol options (stored, not applied by runs),
// validates them, tests a connection on a worker thread and opens the SSL, SSH and HTTP
// settings dialogs. Every change the user makes is told by settingChanged(), never while the
// page initialises.
// Thread safety: UI thread only.
#include <QStringList>
#include <memory>

#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class CDialogWorker;
struct CConnectionJobState;

class COptionMysqlGeneralDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 213;
    enum ControlId : int {
        kIdHost = 2260,
        kIdCharset = 2320,
        kIdTestConnection = 2323,
        kIdUseCompression = 2274,
        kIdUseSsl = 2280,
        kIdSslSettings = 2302,
        kIdUseSsh = 2287,
        kIdSshSettings = 2305,
        kIdUseHttp = 2299,       // hidden
        kIdHttpSettings = 2308,  // hidden
        kIdUseSharedMemory = 2292,
        kIdSharedMemoryName = 2311,
        kIdUseNamedPipe = 2293,
        kIdNamedPipeName = 2314,
        kIdUseSocketFile = 2296,
        kIdSocketFilePath = 2317,
        kIdNoFunction = 2494,  // hidden and disabled
    };

    // A child page of `owner` (the tab control).
    explicit COptionMysqlGeneralDlg(QWidget* owner);
    // A running test is stopped and waited for (see worker_).
    ~COptionMysqlGeneralDlg() override;

    // The working copy. An owner that replaces it calls LoadControls after.
    CConnectionBlock& Connection() { return connection_; }
    const CConnectionBlock& Connection() const { return connection_; }

    // Puts the working copy into the controls and sets the groups and dependents.
    void LoadControls();
    // The checks in order; the first failure shows its warning, focuses its control and
    // returns false. `skipUserName` lets an empty user name pass (a saved connection).
    bool ValidateSettings(bool skipUserName);
    // The character-set choice of the combo box as stored: "" for "Automatically detect"
    // (selected and shown as such), else the text shown.
    QString CharsetChoice() const;

    // The 38 choices of the character-set box, "Automatically detect" first.
    static const QStringList& CharsetChoices();

    // Test Connection is running (the page's input is blocked meanwhile).
    bool IsTestRunning() const;
    // The id of the last command that reached the page.
    int LastCommandId() const { return lastCommandId_; }

  signals:
    // The user changed a setting (after initialisation).
    void settingChanged();
    // Test Connection has ended and its box has been shown.
    void testFinished();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    // Stores the controls into the working copy: the character-set choice, then every bound
    // control. The page never closes itself.
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void OnTestConnection();
    void OnTestEnded(int exitCode);
    void OnSslSettings();
    void OnSshSettings();
    void OnHttpSettings();
    void OnSettingChanged();
    // Check 10: the text names an existing socket.
    bool CheckSocketFile();

    CConnectionBlock connection_;
    int lastCommandId_ = 0;
    bool initialised_ = false;
    std::shared_ptr<CConnectionJobState> testState_;
    // The running test's worker (one job each); a page that goes while it runs stops it and
    // waits within the worker's bound (wizard/workers/DialogWorker.h).
    std::unique_ptr<CDialogWorker> worker_;
};
