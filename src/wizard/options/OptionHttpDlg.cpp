/*
 * Edits the HTTP tunnel block of a connection on the working copy http_. Opening fills the
 * content-type list and binds the controls to the block; OK runs the checks in order and leaves
 * the rest to the base class. The proxy is edited in a dialog of its own, straight in http_, and
 * so has no bound fields here apart from the box that turns it on.
 */
#include "wizard/options/OptionHttpDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/BrowseEdit.h"
#include "wizard/sheet/FieldChecks.h"

COptionHttpDlg::COptionHttpDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("HTTP Advanced Options"));
}

void COptionHttpDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("URL:")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUrl), 0, 1, 1, 2);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Timeout:")), 1, 0);
    // A line layout inside one grid cell keeps the unit right behind the number; the stretch at
    // its end takes up the spare width.
    auto* timeoutLine = new QHBoxLayout;
    timeoutLine->addWidget(MakeNumberRow(this, kIdTimeout, kIdTimeoutUpDown, 1, 10000, 70));
    timeoutLine->addWidget(MakeLabel(this, 0, QStringLiteral("seconds")));
    timeoutLine->addStretch(1);
    grid->addLayout(timeoutLine, 1, 1, 1, 2);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("SSL Client Cert:")), 2, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdSslClientCert), 2, 1, 1, 2);
    grid->addWidget(MakeCheck(this, kIdUseCredentials, QStringLiteral("User Credentials")), 3, 0, 1,
                    3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Username:")), 4, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), 4, 1, 1, 2);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Password:")), 5, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 5, 1, 1, 2);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Content-type:")), 6, 0);
    grid->addWidget(MakeControl<QComboBox>(this, kIdContentType), 6, 1, 1, 2);
    // Spans two columns instead of three, which leaves column 2 of this row to the proxy's
    // "Options..." button.
    grid->addWidget(MakeCheck(this, kIdUseProxy, QStringLiteral("Use Proxy Server")), 7, 0, 1, 2);
    grid->addWidget(MakeButton(this, kIdProxyOptions, QStringLiteral("Options...")), 7, 2);
    grid->addWidget(MakeCheck(this, kIdAlwaysBase64,
                              QStringLiteral("Always use base64 encoding for data stream")),
                    8, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 220);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
}

void COptionHttpDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    static_cast<CBrowseEdit*>(Control(kIdSslClientCert))->EnableFileBrowseButton();
    // The block stores the position in this list, not the text: 0 is the form type and 3 is
    // "text/xml". The order is therefore part of the saved data, and the list has to be filled
    // before HTTPHeader is bound below.
    FillComboIfEmpty(kIdContentType, {QStringLiteral("application/x-www-form-unencoded"),
                                      QStringLiteral("text/html"), QStringLiteral("text/plain"),
                                      QStringLiteral("text/xml")});
    BindText(kIdUrl, &http_.URL);
    BindValue(kIdTimeout, &http_.TimeOutSeconds);
    BindText(kIdSslClientCert, &http_.SSLClientCert);
    BindValue(kIdUseCredentials, &http_.UseCredentials);
    BindText(kIdUsername, &http_.Username);
    BindText(kIdPassword, &http_.Password);
    BindValue(kIdContentType, &http_.HTTPHeader);
    BindValue(kIdUseProxy, &http_.UseProxy);
    BindValue(kIdAlwaysBase64, &http_.AlwayUseBase64);
    // One box governs both login fields; OnOK asks for a user name under the same condition.
    SetDependents(kIdUseCredentials, {kIdUsername, kIdPassword});
    AddDependent(kIdUseProxy, kIdProxyOptions);
}

// Each failed check returns at once and leaves the dialog open, so later checks run only when the
// earlier ones pass. URL, timeout and content type are checked on every OK, user name and proxy
// only when their boxes are ticked. An empty password is not objected to.
void COptionHttpDlg::OnOK() {
    if (!CheckRequiredField(*this, kIdUrl, "URL") ||
        !CheckNumberField(*this, kIdTimeout, 0, 99999, "Timeout seconds")) {
        return;
    }
    if (IsChecked(kIdUseCredentials) && !CheckRequiredField(*this, kIdUsername, "Username")) {
        return;
    }
    if (!CheckSelection(*this, kIdContentType, "Content-type"))
        return;
    // The host is read from http_, where EditProxy works, as this dialog has no control that shows
    // it.
    if (IsChecked(kIdUseProxy) &&
        !CheckProxySettings(*this, http_.ProxyServer.Host, kIdProxyOptions)) {
        return;
    }
    COptionDialog::OnOK();
}

void COptionHttpDlg::OnCommand(int id) {
    if (id == kIdProxyOptions) {
        // Edits the proxy within the working copy. Cancelling this dialog afterwards drops the
        // proxy change too, because the opener does not take the block back.
        EditProxy(http_.ProxyServer);
        return;
    }
    COptionDialog::OnCommand(id);
}
