/*
 * Edits one connection in a dialog made of a name, an embedded option tab and a comment. The
 * caller fills connection_ before exec(); OnInitDialog then loads the tab and the bound fields
 * from it. OnOK runs its checks in turn, and the first that fails keeps the dialog open.
 */
#include "wizard/connections/MysqlConfigDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "wizard/backupfiles/DialogButtonRow.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/SaveConnectionDlg.h"
#include "wizard/connections/SavedConnectionStore.h"
#include "wizard/sheet/FieldChecks.h"

CMysqlConfigDlg::CMysqlConfigDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Add MySQL Server"));
}

void CMysqlConfigDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeConnectionNameRow(this));

    placeholder_ = MakeControl<QWidget>(this, CMysqlOptionTab::kPlaceholderId);
    placeholder_->setProperty(kNoUiTextProperty, true);
    layout->addWidget(placeholder_, 1);
    tab_ = new CMysqlOptionTab(this);

    layout->addWidget(MakeControl<QLabel>(this, kIdCommentLabel, QStringLiteral("Commet")));
    auto* comment = MakeControl<QPlainTextEdit>(this, kIdComment);
    comment->setTabChangesFocus(true);
    comment->setFixedHeight(comment->fontMetrics().lineSpacing() * 4 + 12);
    layout->addWidget(comment);

    MakeControl<QPushButton>(this, kIdHelp, QStringLiteral("&Help"))->hide();
    AddOkCancelRow(this, layout);
}

void CMysqlConfigDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    // The tab is filled here and not in the constructor, because the caller sets connection_ in
    // between.
    tab_->CreateTab(placeholder_, connection_);
    BindText(kIdConnectionName, &connection_.Name);
    BindText(kIdComment, &connection_.Comment);
    GotoControl(kIdConnectionName);
}

void CMysqlConfigDlg::OnOK() {
    const int32_t holder =
        FindSavedConnectionByName(FieldText(*this, kIdConnectionName).toStdString());
    // A negative holder means the name is free. When the connection with ID 5 is edited and keeps
    // its name, the holder is 5 and passes; a holder of 3 is refused.
    if (holder >= 0 && holder != connection_.ID) {
        RefuseField(*this, QString::fromUtf8(kConnectionNameExistsText), kIdConnectionName);
        return;
    }
    if (!CheckConnectionNameEntered(*this, kConnectionNameLabel))
        return;
    if (!tab_->ValidateActivePage(true))
        return;
    // Comes after all the checks, so a refused OK does not save the tab's settings.
    tab_->SaveSettings(connection_);
    CTavoCustomDialog::OnOK();  // name and comment
}
