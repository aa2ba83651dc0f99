#pragma once
// "FTP Options" (dialog 195): the FTP or SFTP server that backup files would be uploaded to
// (stored, not applied by runs), globally or per task. "Test Connection" logs in with the
// settings as they stand; the test runs on a thread of its own while the dialog takes no input
// and shows the wait cursor, and closing the dialog waits for it (the client's time-outs
// bound that wait).
// Thread safety: UI thread only.
#include "model/OptionRecords.h"
#include "tasks/transfer/FtpSessionParams.h"
#include "wizard/options/OptionDialog.h"

class CFtpTestWorker;

class COptionFtpDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 195;
    enum ControlId : int {
        kIdPrivateKey = 2056,
        kIdType = 2160,
        kIdHost = 2181,
        kIdProtocol = 2184,
        kIdDataConnection = 2195,
        kIdRemoteFolder = 2209,
        kIdResume = 2214,
        kIdWait = 2228,
        kIdTryUpDown = 2237,
        kIdWaitUpDown = 2239,
        kIdTry = 2243,
        kIdTestConnection = 2323,
    };

    explicit COptionFtpDlg(QWidget* parent = nullptr);
    ~COptionFtpDlg() override;

    // The working copy of the FTP block; the test stores the controls' values into it too.
    CFtpConnectBlock& Ftp() { return ftp_; }
    // Where the test finds the certificate authorities and the SFTP known-hosts file; by
    // default the system's store and the program's own known-hosts file.
    void SetTrustSettings(const FtpTrustSettings& trust) { trust_ = trust; }

    bool IsTestRunning() const;
    // The test's worker, whose `finished` signal ends a test.
    CFtpTestWorker* TestWorker() const { return worker_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;

  private:
    // The type decides which controls apply: the password unless "SFTP PK", the private key
    // for "SFTP PK" and "SFTP PWPK", protocol and data connection for FTP only.
    void ApplyTypeRule();
    bool CheckFtpSettings();
    void OnTestConnection();
    void OnTestFinished(int rc, const QString& error);

    CFtpConnectBlock ftp_;
    FtpTrustSettings trust_;
    CFtpTestWorker* worker_ = nullptr;
};
