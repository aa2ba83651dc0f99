/*
 * Adds a choice between an existing and a new database to the destination server page. The radio
 * choice and the new name are bound to task fields, while the database combo is carried by hand:
 * filled from the task at start, refilled from the server when it drops down, and stored on
 * leaving.
 */
#include "wizard/servers/WizardDestinationDbPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/MyComboBox.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/sheet/FieldChecks.h"

CWizardDestinationDbPage::CWizardDestinationDbPage(ITaskRecordSheet& sheet)
    : CWizardDesDbServerPage(kTemplateId, sheet) {}

void CWizardDestinationDbPage::BuildExtraRows(QVBoxLayout* layout) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(MakeControl<QRadioButton>(this, kIdExistentDb), 0, 0);
    grid->addWidget(MakeControl<CMyComboBox>(this, kIdDatabase), 0, 1);
    grid->addWidget(MakeControl<QRadioButton>(this, kIdNewDb), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdNewDbName), 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
}

void CWizardDestinationDbPage::OnInitDialog() {
    CWizardDesDbServerPage::OnInitDialog();
    CTaskRecord& task = GetTaskRecord();
    BindText(kIdConnections, &task.DestinationServer.Name);
    DeclareRadioGroup({kIdExistentDb, kIdNewDb});
    BindValue(kIdExistentDb, &task.ToDestinationNewDB);
    BindText(kIdNewDbName, &task.DestNewDBName);

    auto* database = static_cast<CMyComboBox*>(DatabaseCombo());
    database->clear();
    // The stored name becomes the only entry, so it shows without contacting the server.
    if (!task.DestCurDBName.empty()) {
        database->addItem(QString::fromStdString(task.DestCurDBName));
        database->setCurrentIndex(0);
    } else {
        database->setCurrentIndex(-1);
    }
    // The handler clears the combo before validating the tab, so opening the list drops the
    // remembered entry even if the listing then fails.
    connect(database, &CMyComboBox::dropDown, this, [this] { ListDatabasesOnDropDown(); });

    SetExclusiveGroup({kIdExistentDb, kIdNewDb});
    AddDependent(kIdExistentDb, kIdDatabase);
    AddDependent(kIdNewDb, kIdNewDbName);
}

bool CWizardDestinationDbPage::OnLeavePage() {
    if (!Tab().ValidateActivePage(false))
        return false;
    // Only the field belonging to the checked radio button is tested; the other may stay empty.
    if (IsChecked(kIdExistentDb) && !CheckSelection(*this, kIdDatabase, "existent database"))
        return false;
    if (IsChecked(kIdNewDb) && !CheckRequiredField(*this, kIdNewDbName, "new database"))
        return false;
    QComboBox* database = DatabaseCombo();
    // Stored whichever radio button is checked; index -1 gives an empty name.
    GetTaskRecord().DestCurDBName =
        database->currentIndex() >= 0 ? database->currentText().toStdString() : std::string();
    // Comes last because the base class writes the connection into the task, which a refused check
    // must not reach.
    return CWizardDesDbServerPage::OnLeavePage();
}
