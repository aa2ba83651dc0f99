/*
 * Edits one SSH tunnel record, with a choice between two ways to log in. Opening binds the
 * controls to the working copy and ties the secret fields to the radio button they belong to. OK
 * checks the host, port and user name first, then only what the chosen login needs, then the proxy
 * if it is in use, and leaves the rest to the base class. The proxy itself is edited in a separate
 * dialog.
 */
#include "wizard/options/OptionSshDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/BrowseEdit.h"
#include "wizard/sheet/FieldChecks.h"

COptionSshDlg::COptionSshDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("SSH Options"));
}

void COptionSshDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("SSH Host:")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdHost), 0, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("SSH Port:")), 0, 2);
    grid->addWidget(MakePortRow(this, kIdPortSsh, kIdPortUpDownSsh), 0, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Username:")), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), 1, 1, 1, 3);
    grid->addWidget(MakeRadio(this, kIdByPassword, QStringLiteral("Password")), 2, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 2, 1, 1, 3);
    grid->addWidget(MakeRadio(this, kIdByPublicKey, QStringLiteral("Public Key")), 3, 0);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Pass Phrase:")), 4, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassPhrase), 4, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Private Key:")), 5, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdPrivateKey), 5, 1, 1, 3);
    grid->addWidget(MakeCheck(this, kIdUseProxy, QStringLiteral("Use Proxy Server")), 6, 0, 1, 2);
    grid->addWidget(MakeButton(this, kIdProxyOptions, QStringLiteral("Options...")), 6, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 220);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
}

void COptionSshDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    static_cast<CBrowseEdit*>(Control(kIdPrivateKey))->EnableFileBrowseButton();
    DeclareRadioGroup({kIdByPassword, kIdByPublicKey});
    BindText(kIdHost, &ssh_.Host);
    BindValue(kIdPortSsh, &ssh_.Port);
    BindText(kIdUsername, &ssh_.Username);
    // Only the first radio button is bound, and its value stands for the whole group declared
    // above: 0 selects the password, 1 the public key.
    BindValue(kIdByPassword, &ssh_.AuthenticationMethod);
    BindText(kIdPassword, &ssh_.Password);
    BindText(kIdPassPhrase, &ssh_.PassPhrase);
    BindText(kIdPrivateKey, &ssh_.PrivateKeyPath);
    BindValue(kIdUseProxy, &ssh_.UseProxy);
    SetExclusiveGroup({kIdByPassword, kIdByPublicKey});
    // Each login method enables just its own fields, matching OnOK, which checks the fields of the
    // selected method and ignores the other's.
    AddDependent(kIdByPassword, kIdPassword);
    SetDependents(kIdByPublicKey, {kIdPassPhrase, kIdPrivateKey});
    AddDependent(kIdUseProxy, kIdProxyOptions);
}

void COptionSshDlg::OnOK() {
    if (!CheckRequiredField(*this, kIdHost, "SSH Host") ||
        !CheckNumberField(*this, kIdPortSsh, 1, 65535, "SSH Port") ||
        !CheckRequiredField(*this, kIdUsername, "Username")) {
        return;
    }
    if (IsChecked(kIdByPassword) && !CheckRequiredField(*this, kIdPassword, "Password")) {
        return;
    }
    // One of the two fields is enough: a key path with an empty pass phrase passes, and so does a
    // pass phrase alone. Only when both are empty is OK refused, with the pass phrase named as the
    // field concerned.
    if (IsChecked(kIdByPublicKey) && ControlText(kIdPassPhrase).isEmpty() &&
        ControlText(kIdPrivateKey).isEmpty()) {
        RefuseField(*this, QStringLiteral("Please enter the pass phrase or private key."),
                    kIdPassPhrase);
        return;
    }
    // The host comes from the working copy, where the proxy dialog put it, since no control of
    // this dialog shows it.
    if (IsChecked(kIdUseProxy) &&
        !CheckProxySettings(*this, ssh_.ProxyServer.Host, kIdProxyOptions))
        return;
    COptionDialog::OnOK();
}

void COptionSshDlg::OnCommand(int id) {
    if (id == kIdProxyOptions) {
        // The nested record is edited in place, so a changed proxy is kept even if a later OK is
        // refused by the checks.
        EditProxy(ssh_.ProxyServer);
        return;
    }
    COptionDialog::OnCommand(id);
}
