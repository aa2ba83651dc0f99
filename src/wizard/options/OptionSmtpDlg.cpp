/*
 * Edits a mail server record and a message record, either as global options or for one task. Most
 * controls are bound straight to the records, but the three recipient lists are edited as text and
 * the two log-file boxes as bits of one number, so both are converted on opening and back on OK.
 * OK runs the checks only while the enable box is checked, then tidies the addresses, stores the
 * controls and rebuilds the lists, in that order. The proxy is edited in a dialog of its own,
 * directly on the working copy.
 */
#include "wizard/options/OptionSmtpDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/OptionNotes.h"
#include "wizard/options/MailAddressChecks.h"
#include "wizard/sheet/FieldChecks.h"

COptionSmtpDlg::COptionSmtpDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Email SMTP Options"));
}

void COptionSmtpDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    // No run sends e-mail: the settings are kept, and say so.
    layout->addWidget(WithNotAppliedNote(
        MakeCheck(this, kIdEnable, QStringLiteral("Enable Email SMTP Options"))));

    auto* server = MakeGroup(this, 0, QStringLiteral("SMTP Server"));
    auto* serverGrid = new QGridLayout(server);
    serverGrid->addWidget(MakeLabel(server, 0, QStringLiteral("SMTP Server:")), 0, 0);
    serverGrid->addWidget(MakeControl<QLineEdit>(server, kIdServer), 0, 1);
    serverGrid->addWidget(MakeLabel(server, 0, QStringLiteral("SMTP Port:")), 0, 2);
    serverGrid->addWidget(MakePortRow(server, kIdPort, kIdPortUpDown), 0, 3);
    serverGrid->addWidget(
        MakeCheck(server, kIdAuthentication, QStringLiteral("SMTP Authentication")), 1, 0, 1, 4);
    serverGrid->addWidget(MakeLabel(server, 0, QStringLiteral("Username:")), 2, 0);
    serverGrid->addWidget(MakeControl<QLineEdit>(server, kIdUsername), 2, 1, 1, 3);
    serverGrid->addWidget(MakeLabel(server, 0, QStringLiteral("Password:")), 3, 0);
    serverGrid->addWidget(MakePasswordEdit(server, kIdPassword), 3, 1, 1, 3);
    serverGrid->addWidget(MakeCheck(server, kIdUseSsl, QStringLiteral("SMTP with SSL")), 4, 0, 1,
                          2);
    auto* proxy = new QHBoxLayout;
    proxy->addWidget(MakeCheck(server, kIdUseProxy, QStringLiteral("Use Proxy Server")));
    proxy->addWidget(MakeButton(server, kIdProxyOptions, QStringLiteral("Options...")));
    proxy->addStretch(1);
    serverGrid->addLayout(proxy, 5, 0, 1, 4);
    serverGrid->setColumnStretch(1, 1);
    layout->addWidget(server);

    auto* message = MakeGroup(this, 0, QStringLiteral("Message"));
    auto* messageGrid = new QGridLayout(message);
    int row = 0;
    // The row advances only after the edit is placed, so each label shares a row with its edit,
    // from row 0 for the sender to row 4 for the subject.
    for (const auto& [id, text] : {std::pair{int(kIdFrom), "From:"}, std::pair{int(kIdTo), "To:"},
                                   std::pair{int(kIdCc), "CC:"}, std::pair{int(kIdBcc), "BCC:"},
                                   std::pair{int(kIdSubject), "Subject:"}}) {
        messageGrid->addWidget(MakeLabel(message, 0, QString::fromLatin1(text)), row, 0);
        messageGrid->addWidget(MakeControl<QLineEdit>(message, id), row++, 1);
    }
    messageGrid->setColumnMinimumWidth(1, 320);
    layout->addWidget(message);

    layout->addWidget(
        MakeCheck(this, kIdAttachLogs, QStringLiteral("Send the log files as attachment")));
    layout->addWidget(
        MakeCheck(this, kIdCompressLogs, QStringLiteral("Compress the log files before sending")));
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
}

void COptionSmtpDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    if (!global_) {
        // The hidden enable box must still count as checked: the flag is set before it is bound,
        // so the fields that depend on the box stay usable and OK does not skip the checks.
        EnableFlag = 1;
        for (int id : {kIdEnable, kIdAttachLogs, kIdCompressLogs})
            Control(id)->hide();
    }
    BindValue(kIdEnable, &EnableFlag);
    BindValue(kIdAuthentication, &server_.AuthenticationMethod);
    BindValue(kIdUseSsl, &server_.UseSSLEncode);
    BindValue(kIdUseProxy, &server_.UseProxy);
    BindValue(kIdPort, &server_.Port);
    BindText(kIdServer, &server_.Host);
    BindText(kIdUsername, &server_.Username);
    BindText(kIdPassword, &server_.Password);
    BindText(kIdFrom, &message_.FromAddress);
    BindText(kIdSubject, &message_.Subject);
    // The bindings keep pointers to these texts, so they are members rather than locals: they must
    // outlive this method and hold the edited text when OK stores it.
    toText_ = FormatAddressList(message_.ToList).toStdString();
    ccText_ = FormatAddressList(message_.CCList).toStdString();
    bccText_ = FormatAddressList(message_.BCCList).toStdString();
    BindText(kIdTo, &toText_);
    BindText(kIdCc, &ccText_);
    BindText(kIdBcc, &bccText_);
    // Each box shows one bit: a flag value of 2 leaves the first box clear and checks the second,
    // and 3 checks both.
    SetButtonCheckState(static_cast<QCheckBox*>(Control(kIdAttachLogs)),
                        (LogFileFlags & kAttachLogFiles) ? kChecked : kUnchecked);
    SetButtonCheckState(static_cast<QCheckBox*>(Control(kIdCompressLogs)),
                        (LogFileFlags & kCompressLogFiles) ? kChecked : kUnchecked);
    // Dependents form two levels. The enable box governs the authentication and proxy boxes, and
    // these in turn govern the user name, password and proxy button, which are therefore absent
    // from the enable box's own list.
    SetDependents(kIdAuthentication, {kIdUsername, kIdPassword});
    AddDependent(kIdUseProxy, kIdProxyOptions);
    SetDependents(kIdEnable,
                  {kIdServer, kIdPort, kIdAuthentication, kIdUseSsl, kIdUseProxy, kIdFrom, kIdTo,
                   kIdCc, kIdBcc, kIdSubject, kIdAttachLogs, kIdCompressLogs});
}

// Checks run from top to bottom and stop at the first refusal, so the user deals with one problem
// at a time. With authentication on, only the user name is required; an empty password passes.
bool COptionSmtpDlg::CheckSettings() {
    if (!CheckRequiredField(*this, kIdServer, "SMTP Server") ||
        !CheckNumberField(*this, kIdPort, 1, 65535, "SMTP Port")) {
        return false;
    }
    if (IsChecked(kIdAuthentication) && !CheckRequiredField(*this, kIdUsername, "Username")) {
        return false;
    }
    // The proxy host has no control here, so it is read from the working copy, and the button that
    // opens the proxy dialog stands in as the control concerned.
    if (IsChecked(kIdUseProxy) &&
        !CheckProxySettings(*this, server_.ProxyServer.Host, kIdProxyOptions)) {
        return false;
    }
    if (!CheckRequiredField(*this, kIdFrom, "From") || !CheckFromAddress(*this, kIdFrom) ||
        !CheckRequiredField(*this, kIdTo, "To")) {
        return false;
    }
    const char* what = "one or more valid email addresses";
    const char* hint = ", separated by semicolons ( \";\")";
    return CheckEmailAddress(*this, what, "To", hint, kIdTo) &&
           CheckEmailAddress(*this, what, "CC", hint, kIdCc) &&
           CheckEmailAddress(*this, what, "BCC", hint, kIdBcc);
}

void COptionSmtpDlg::OnOK() {
    if (IsChecked(kIdEnable) && !CheckSettings())
        return;
    // The sum equals a bitwise OR because the two bits differ: both boxes give 1 + 2 = 3. Starting
    // from zero also drops any other bit the flags held before.
    LogFileFlags = (IsChecked(kIdAttachLogs) ? kAttachLogFiles : 0) +
                   (IsChecked(kIdCompressLogs) ? kCompressLogFiles : 0);
    for (int id : {kIdTo, kIdCc, kIdBcc})
        NormalizeAddressList(*this, id);
    // Storing has to come after the address edits are normalized and before the lines below.
    // Without it the sender name and the three lists would be built from the texts as they were
    // when the dialog opened.
    StoreBoundValues();
    message_.FromName = NameOfAddress(message_.FromAddress);
    message_.ToList = ParseAddressList(QString::fromStdString(toText_));
    message_.CCList = ParseAddressList(QString::fromStdString(ccText_));
    message_.BCCList = ParseAddressList(QString::fromStdString(bccText_));
    COptionDialog::OnOK();
}

void COptionSmtpDlg::OnCommand(int id) {
    if (id == kIdProxyOptions) {
        EditProxy(server_.ProxyServer);
        return;
    }
    COptionDialog::OnCommand(id);
}
