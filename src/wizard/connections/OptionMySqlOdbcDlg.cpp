/*
 * Lays out the ODBC fields and ties the three text fields to the page's own connection copy. The
 * controls must be built before OnInitDialog runs, because it binds them by ID.
 */
#include "wizard/connections/OptionMySqlOdbcDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

COptionMySqlOdbcDlg::COptionMySqlOdbcDlg(QWidget* owner)
    : COptionDialog(kTemplateId, owner, Mode::kChild) {
    setWindowTitle(QStringLiteral("ODBC"));
}

void COptionMySqlOdbcDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Data source name:")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdDsnName), 0, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("User name:")), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), 1, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Password:")), 2, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 2, 1);
    grid->addWidget(MakeButton(this, kIdTest, QStringLiteral("Test Connection")), 3, 1,
                    Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
}

void COptionMySqlOdbcDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // The bindings point into connection_, a member of this page, so replacing its value leaves
    // them valid. The test button gets no binding, as it holds no value.
    BindText(kIdDsnName, &connection_.ODBCOptions.DSNName);
    BindText(kIdUsername, &connection_.ODBCOptions.Username);
    BindText(kIdPassword, &connection_.ODBCOptions.Password);
}
