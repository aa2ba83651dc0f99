/*
 * Adds an editable database combo to the server page and carries its text to and from the task
 * record. The stored name is shown at initialisation, the list is refreshed each time it drops
 * down, and leaving the page validates, trims and stores the name. In the wizard, collecting that
 * database's objects must succeed before the name is stored; edit mode skips collecting.
 */
#include "wizard/servers/WizardSourceDbPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/MyComboBox.h"
#include "uikit/UiServices.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/sheet/FieldChecks.h"

CWizardSourceDbPage::CWizardSourceDbPage(ITaskRecordSheet& sheet)
    : CWizardDbServerPage(kTemplateId, sheet) {}

void CWizardSourceDbPage::BuildExtraRows(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addWidget(MakeControl<QLabel>(this, kIdDatabaseLabel));
    auto* database = MakeControl<CMyComboBox>(this, kIdDatabase);
    database->setEditable(true);
    // Pressing Enter in the edit field must not add the typed name to the list.
    database->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(database, 1);
    layout->addLayout(row);
}

void CWizardSourceDbPage::OnInitDialog() {
    CWizardDbServerPage::OnInitDialog();
    sourceDatabase_ = QString::fromStdString(GetTaskRecord().SourceServer.DatabaseName);
    auto* database = static_cast<CMyComboBox*>(DatabaseCombo());
    // Set before the connects below, so showing the stored name does not count as a change.
    database->setEditText(sourceDatabase_);
    connect(database, &CMyComboBox::dropDown, this, &CWizardSourceDbPage::OnDatabaseDropDown);
    // Another database means other objects to choose from: the edit sheet asks for a refresh.
    connect(database, &QComboBox::currentIndexChanged, this, &CWizardPage::connectionChanged);
    connect(database, &QComboBox::editTextChanged, this, &CWizardPage::connectionChanged);
}

void CWizardSourceDbPage::OnDatabaseDropDown() {
    // Emptying the list must not take the typed name with it.
    QComboBox* database = DatabaseCombo();
    const QString typed = database->currentText();
    // Refilling the list and restoring the text would otherwise emit the combo's change signals,
    // and merely opening the list would raise connectionChanged.
    const QSignalBlocker quiet(database);
    const int count = ListDatabasesOnDropDown();
    database->setEditText(typed);
    if (count == 0) {
        AppMessageBox(this, QString::fromUtf8(kEmptySourceListHint), kMbOk | kMbIconInformation);
    }
    GotoControl(kIdDatabase);
}

bool CWizardSourceDbPage::OnLeavePage() {
    if (!Tab().ValidateActivePage(false))
        return false;
    const QString name = DatabaseCombo()->currentText().trimmed();
    // The name was trimmed first, so one made only of spaces is refused too.
    if (name.isEmpty())
        return RefuseField(*this, QString::fromUtf8(kSourceDatabaseMissingText), kIdDatabase);
    sourceDatabase_ = name;
    if (!IsEditMode() && !CollectDatabases(kCollectDatabaseQuestion, name.toStdString()))
        return false;
    const bool left = CWizardDbServerPage::OnLeavePage();
    // Stored whatever the base call returned; an earlier refusal returns before this line.
    GetTaskRecord().SourceServer.DatabaseName = name.toStdString();
    return left;
}
