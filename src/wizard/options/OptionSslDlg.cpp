/*
 * Edits a working copy of a connection's SSL settings, ssl_, which the opener reaches through
 * Ssl(). The controls are made in buildUi, filled and bound in OnInitDialog, and checked in OnOK
 * before the base class takes over. The cipher has no binding: it is put into its combo box by
 * hand and copied back by hand.
 */
#include "wizard/options/OptionSslDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "uikit/BrowseEdit.h"
#include "wizard/sheet/FieldChecks.h"

COptionSslDlg::COptionSslDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("SSL Options"));
}

void COptionSslDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("CA Certificate:")), 0, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdCa), 0, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Cipher:")), 1, 0);
    auto* cipher = MakeControl<QComboBox>(this, kIdCipher);
    cipher->setEditable(true);
    // Without NoInsert, pressing Enter in the editable combo box would add the typed text to the
    // list.
    cipher->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(cipher, 1, 1);
    grid->addWidget(MakeCheck(this, kIdUseAuthentication, QStringLiteral("Use Authentication")), 2,
                    0, 1, 2);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Client Key:")), 3, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdClientKey), 3, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Client Certificate:")), 4, 0);
    grid->addWidget(MakeControl<CBrowseEdit>(this, kIdClientCertificate), 4, 1);
    grid->addWidget(MakeCheck(this, kIdVerifyServerCert, QStringLiteral("SSL Verify Server Cert")),
                    5, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 280);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
}

void COptionSslDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // The cast is unchecked, so buildUi must create each of these ids as a CBrowseEdit.
    for (int id : {kIdCa, kIdClientKey, kIdClientCertificate})
        static_cast<CBrowseEdit*>(Control(id))->EnableFileBrowseButton();
    auto* cipher = static_cast<QComboBox*>(Control(kIdCipher));
    // The list is filled before the edit text is set: adding items to an empty combo box selects
    // the first, which would leave DHE in the edit instead of the stored cipher.
    if (cipher->count() == 0) {
        cipher->addItems({QStringLiteral("DHE"), QStringLiteral("RSA"), QStringLiteral("AES256"),
                          QStringLiteral("SHA")});
    }
    // The cipher is free text; the list only offers common ones.
    cipher->setEditText(QString::fromStdString(ssl_.Cipher));
    BindText(kIdCa, &ssl_.CA);
    BindValue(kIdUseAuthentication, &ssl_.UseAuthentication);
    BindText(kIdClientKey, &ssl_.ClientKey);
    BindText(kIdClientCertificate, &ssl_.ClientCertificate);
    // Both client files hang on the check box, matching OnOK, which checks them only while it is
    // checked.
    SetDependents(kIdUseAuthentication, {kIdClientKey, kIdClientCertificate});
}

void COptionSslDlg::OnOK() {
    if (!CheckFileField(*this, kIdCa, "CA Certificate"))
        return;
    if (!CheckRequiredField(*this, kIdCipher, "Cipher"))
        return;
    if (IsChecked(kIdUseAuthentication) &&
        (!CheckFileField(*this, kIdClientKey, "Client Key") ||
         !CheckFileField(*this, kIdClientCertificate, "Client Certificate"))) {
        return;
    }
    // Copied only after the last check has passed, so a refused OK leaves the stored cipher as it
    // was.
    ssl_.Cipher = ControlText(kIdCipher).toStdString();
    COptionDialog::OnOK();
}
