/*
 * Edits one FTP or SFTP server block and can try it out by logging in with it. Lists are filled
 * and controls bound to fields of ftp_ when the dialog opens, so the opener puts its values in
 * before that and takes them back after OK. OK and the connection test pass through the same
 * checks. The test then stores the controls in ftp_ and hands the block, with trust_, to worker_;
 * the busy state that starts there ends in OnTestFinished. OK is refused while a test runs,
 * whereas Cancel and the destructor wait for it.
 */
#include "wizard/options/OptionFtpDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tasks/transfer/FtpClient.h"
#include "uikit/BrowseEdit.h"
#include "uikit/OptionNotes.h"
#include "uikit/UiServices.h"
#include "wizard/options/FtpTestWorker.h"
#include "wizard/sheet/FieldChecks.h"

// One worker lives as long as the dialog and serves each test; its finished signal brings the
// result to OnTestFinished.
COptionFtpDlg::COptionFtpDlg(QWidget* parent)
    : COptionDialog(kTemplateId, parent), worker_(new CFtpTestWorker(this)) {
    setWindowTitle(QStringLiteral("FTP Options"));
    connect(worker_, &CFtpTestWorker::finished, this, &COptionFtpDlg::OnTestFinished);
}

// Covers a dialog that is destroyed without going through OnCancel: the test works for this
// object, so it has to end before the members go. After a Cancel there is no test left to wait
// for.
COptionFtpDlg::~COptionFtpDlg() {
    worker_->Wait();
    SetBusy(false);
}

bool COptionFtpDlg::IsTestRunning() const {
    return worker_->IsRunning();
}

void COptionFtpDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    // No run uploads: the settings are kept (the test logs in), and say so.
    layout->addWidget(MakeNotAppliedNote(this, kIdNoUploadNote));
    auto* grid = new QGridLayout;
    // The counter moves on with the last widget of a line. Host therefore leaves it alone and
    // shares row 1 with Port, while the longer fields below span columns 1 to 3.
    int row = 0;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Type:")), row, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdType), row++, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Host name or IP:")), row, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdHost), row, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Port:")), row, 2);
    grid->addWidget(MakePortRow(this, kIdPort, kIdPortUpDown), row++, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Username:")), row, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), row++, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Password:")), row, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), row++, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Private Key:")), row, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdPrivateKey), row++, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Protocol:")), row, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdProtocol), row++, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Data Connection:")), row, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdDataConnection), row++, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Remote Folder:")), row, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdRemoteFolder), row++, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 240);
    layout->addLayout(grid);

    auto* resume = new QHBoxLayout;
    resume->addWidget(MakeCheck(this, kIdResume, QStringLiteral("Resume broken transfer")));
    resume->addSpacing(12);
    resume->addWidget(MakeLabel(this, 0, QStringLiteral("Try")));
    resume->addWidget(MakeNumberRow(this, kIdTry, kIdTryUpDown, 1, 10000, 60));
    resume->addWidget(MakeLabel(this, 0, QStringLiteral("times")));
    resume->addSpacing(12);
    resume->addWidget(MakeLabel(this, 0, QStringLiteral("Wait")));
    resume->addWidget(MakeNumberRow(this, kIdWait, kIdWaitUpDown, 1, 10000, 60));
    resume->addWidget(MakeLabel(this, 0, QStringLiteral(" seconds every time")));
    resume->addStretch(1);
    layout->addLayout(resume);

    auto* proxy = new QHBoxLayout;
    proxy->addWidget(MakeCheck(this, kIdUseProxy, QStringLiteral("Use Proxy Server")));
    proxy->addWidget(MakeButton(this, kIdProxyOptions, QStringLiteral("Options...")));
    proxy->addStretch(1);
    layout->addLayout(proxy);
    layout->addStretch(1);

    auto* buttons = MakeButtonRow(false);
    // Position 0 puts the test button ahead of the row's own buttons.
    buttons->insertWidget(0,
                          MakeButton(this, kIdTestConnection, QStringLiteral("Test Connection")));
    layout->addLayout(buttons);

    // Reapplies the rule whenever the selection changes, whether the user or the code changed it.
    connect(static_cast<QComboBox*>(Control(kIdType)), &QComboBox::currentIndexChanged, this,
            &COptionFtpDlg::ApplyTypeRule);
}

void COptionFtpDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    static_cast<CBrowseEdit*>(Control(kIdPrivateKey))->EnableFileBrowseButton();
    // The position of a text is the stored number: ApplyTypeRule and CheckFtpSettings compare the
    // selected index with the kFtpType constants. Reordering the list would give saved blocks
    // another type. The lists also have to be filled before the values are bound, as an empty
    // combo box has no entry to select.
    FillComboIfEmpty(kIdType, {QStringLiteral("FTP"), QStringLiteral("SFTP PK"),
                               QStringLiteral("SFTP PW"), QStringLiteral("SFTP PWPK")});
    FillComboIfEmpty(kIdProtocol,
                     {QStringLiteral("FTP (standard)"), QStringLiteral("FTPS (Implint SSL/TLS)"),
                      QStringLiteral("FTPS (Explint SSL/TLS )")});
    FillComboIfEmpty(kIdDataConnection,
                     {QStringLiteral("Passive (PASV)"), QStringLiteral("Active (PORT)")});
    BindValue(kIdType, &ftp_.FTPType);
    BindValue(kIdPort, &ftp_.Port);
    BindValue(kIdProtocol, &ftp_.Protocol);
    BindValue(kIdDataConnection, &ftp_.ConnectType);
    BindValue(kIdResume, &ftp_.UseBrokenTransfer);
    BindValue(kIdTry, &ftp_.TryTimes);
    BindValue(kIdWait, &ftp_.WaitSeconds);
    BindValue(kIdUseProxy, &ftp_.UseProxy);
    BindText(kIdHost, &ftp_.Host);
    BindText(kIdUsername, &ftp_.Username);
    BindText(kIdPassword, &ftp_.Password);
    BindText(kIdPrivateKey, &ftp_.PrivateKey);
    BindText(kIdRemoteFolder, &ftp_.RemoteFloder);
    SetDependents(kIdResume, {kIdTry, kIdWait});
    AddDependent(kIdUseProxy, kIdProxyOptions);
    // Called directly because currentIndexChanged stays silent when the bound type is already the
    // current entry, such as the first one.
    ApplyTypeRule();
}

// Only enables and disables. A disabled control keeps its content, so switching the type to and
// fro loses no input. With "SFTP PW", for example, the password stays open while private key,
// protocol and data connection are closed.
void COptionFtpDlg::ApplyTypeRule() {
    const int type = ComboSelection(kIdType);
    Control(kIdPassword)->setEnabled(type != kFtpTypeSftpKey);
    Control(kIdPrivateKey)
        ->setEnabled(type == kFtpTypeSftpKey || type == kFtpTypeSftpPasswordAndKey);
    Control(kIdProtocol)->setEnabled(type == kFtpTypeFtp);
    Control(kIdDataConnection)->setEnabled(type == kFtpTypeFtp);
}

// Stops at the first check that fails. It reads the controls, not ftp_, so it judges what is on
// screen even before anything has been stored; the proxy host is the exception. The password is
// not checked for any type.
bool COptionFtpDlg::CheckFtpSettings() {
    if (!CheckRequiredField(*this, kIdHost, "Host name or IP") ||
        !CheckNumberField(*this, kIdPort, 1, 65535, "Port") ||
        !CheckRequiredField(*this, kIdUsername, "Username")) {
        return false;
    }
    const int type = ComboSelection(kIdType);
    // The key file matters for the two key types only, so a stale path left from another type
    // cannot block OK.
    if ((type == kFtpTypeSftpKey || type == kFtpTypeSftpPasswordAndKey) &&
        !CheckPrivateKeyFile(*this, kIdPrivateKey)) {
        return false;
    }
    if (IsChecked(kIdResume) && (!CheckNumberField(*this, kIdTry, 0, 99999, "Try times") ||
                                 !CheckNumberField(*this, kIdWait, 0, 99999, "Wait seconds"))) {
        return false;
    }
    // The proxy has no fields of its own in this dialog, so its host comes from the working copy
    // that "Options..." edits.
    return !IsChecked(kIdUseProxy) ||
           CheckProxySettings(*this, ftp_.ProxyServer.Host, kIdProxyOptions);
}

void COptionFtpDlg::OnOK() {
    if (IsBusy() || !CheckFtpSettings())
        return;
    COptionDialog::OnOK();
}

void COptionFtpDlg::OnCancel() {
    // The test cannot be cut short: closing waits for it, and its result is dropped.
    worker_->Wait();
    // Cleared by hand, because the dialog ends here without relying on OnTestFinished to do it.
    SetBusy(false);
    COptionDialog::OnCancel();
}

void COptionFtpDlg::OnCommand(int id) {
    if (id == kIdTestConnection) {
        OnTestConnection();
    } else if (id == kIdProxyOptions) {
        // Works on the proxy inside ftp_, so a changed proxy shares the fate of the other
        // settings: the opener gets it with this dialog's OK.
        EditProxy(ftp_.ProxyServer);
    } else {
        COptionDialog::OnCommand(id);
    }
}

void COptionFtpDlg::OnTestConnection() {
    if (IsBusy() || !CheckFtpSettings())
        return;
    // Brings ftp_ up to date first; otherwise the test would log in with the values from when the
    // dialog opened. The copy stays changed even if the user cancels later, which is why an opener
    // may take it only after OK.
    StoreBoundValues();
    // Busy only after a successful start: the state is taken back when a test finishes, and a
    // refused start has no test to finish.
    if (worker_->Start(ftp_, trust_))
        SetBusy(true);
}

void COptionFtpDlg::OnTestFinished(int rc, const QString& error) {
    // Ends the busy state before the message box opens, so the box does not come up under the wait
    // cursor.
    SetBusy(false);
    if (rc == 0) {
        AppMessageBox(this, QStringLiteral("Successfully connected to the FTP Server!"),
                      kMbOk | kMbIconInformation);
    } else {
        AppMessageBox(
            this, QStringLiteral("Failed to connect to the FTP server!\n\nError: %1").arg(error),
            kMbOk | kMbIconWarning);
    }
}
