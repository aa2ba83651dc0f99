/*
 * Edits one proxy record through a working copy: the controls are built, bound to its fields on
 * opening, and checked on OK before the base class finishes. The proxy kind has no binding of its
 * own, because one number covers two check boxes and a list. It is spread over those controls on
 * opening and put together again on OK, so the two mappings must stay the inverse of each other.
 */
#include "wizard/options/OptionProxyServerDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wizard/sheet/FieldChecks.h"

COptionProxyServerDlg::COptionProxyServerDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Proxy Server Options"));
}

void COptionProxyServerDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Server:")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdServer), 0, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Port:")), 0, 2);
    grid->addWidget(MakePortRow(this, kIdPort, kIdPortUpDown), 0, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Username:")), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), 1, 1, 1, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Password:")), 2, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 2, 1, 1, 3);
    grid->addWidget(
        MakeCheck(this, kIdHttpProxy, QStringLiteral("HTTP Proxy Authentication Method")), 3, 0, 1,
        2);
    grid->addWidget(MakeControl<QComboBox>(this, kIdAuthenticationList), 3, 2, 1, 2);
    grid->addWidget(MakeCheck(this, kIdSocksProxy, QStringLiteral("Socks Proxy Version")), 4, 0, 1,
                    2);
    grid->addWidget(MakeControl<QComboBox>(this, kIdSocksList), 4, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));

    // The list is still empty here, so filling it later can already run this slot. That works
    // because the password edit it looks up has been created above.
    connect(static_cast<QComboBox*>(Control(kIdSocksList)), &QComboBox::currentIndexChanged, this,
            &COptionProxyServerDlg::OnSocksVersionChanged);
}

void COptionProxyServerDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    FillComboIfEmpty(kIdAuthenticationList, {QStringLiteral("LOGIN"), QStringLiteral("NTLM")});
    FillComboIfEmpty(kIdSocksList, {QStringLiteral("Socks v4: Disallow Password"),
                                    QStringLiteral("Socks v5: Allow Password")});
    BindText(kIdServer, &proxy_.Host);
    BindValue(kIdPort, &proxy_.Port);
    BindText(kIdUsername, &proxy_.Username);
    BindText(kIdPassword, &proxy_.Password);
    BindValue(kIdAuthenticationList, &proxy_.AuthenticationMethod);
    SetExclusiveGroup({kIdHttpProxy, kIdSocksProxy});
    AddDependent(kIdHttpProxy, kIdAuthenticationList);
    AddDependent(kIdSocksProxy, kIdSocksList);
    SetButtonCheckState(static_cast<QCheckBox*>(Control(kIdHttpProxy)),
                        proxy_.ProxyType == 0 ? kChecked : kUnchecked);
    SetButtonCheckState(static_cast<QCheckBox*>(Control(kIdSocksProxy)),
                        proxy_.ProxyType > 0 ? kChecked : kUnchecked);
    // The boxes were set directly rather than through a binding, so the enabled state of their
    // lists is brought in line here.
    UpdateDependents(kIdHttpProxy);
    UpdateDependents(kIdSocksProxy);
    auto* socks = static_cast<QComboBox*>(Control(kIdSocksList));
    // Type 1 gives index 0 and type 2 gives index 1. Types 0 and -1 fall below the range and 3
    // lies past the two entries, so these clear the selection.
    const int version = proxy_.ProxyType - 1;
    socks->setCurrentIndex(version >= 0 && version < socks->count() ? version : -1);
    // Qt emits currentIndexChanged only on a real change, so the password state is set explicitly
    // in case the index was already right.
    OnSocksVersionChanged();
}

void COptionProxyServerDlg::OnSocksVersionChanged() {
    Control(kIdPassword)->setEnabled(ComboSelection(kIdSocksList) != 0);
}

void COptionProxyServerDlg::OnOK() {
    const bool http = IsChecked(kIdHttpProxy);
    const bool socks = IsChecked(kIdSocksProxy);
    // The HTTP box is asked first; with SOCKS checked, list index 1 gives 2. Neither box gives -1,
    // which the last check below refuses.
    proxy_.ProxyType = http ? 0 : socks ? ComboSelection(kIdSocksList) + 1 : -1;
    if (!CheckRequiredField(*this, kIdServer, "Server"))
        return;
    if (!CheckNumberField(*this, kIdPort, 1, 65535, "Port"))
        return;
    if (socks && !CheckSelection(*this, kIdSocksList, "Socks Proxy Version"))
        return;
    if (!http && !socks) {
        RefuseField(*this, FormatMessage(kPleaseSelectText, {"type of Proxy"}), kIdHttpProxy);
        return;
    }
    COptionDialog::OnOK();
}
