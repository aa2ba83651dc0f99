/*
 * Shows the databases found in the backup files as a tree with check states and writes the user's
 * choice back to the task. OnEnterPage builds the tree from the task's database list, and
 * OnLeavePage rebuilds that list from the tree, so the tree holds the current choice while the
 * page is open. An empty list appears as a placeholder, which the check buttons and OnLeavePage
 * must tell apart from real databases. In the edit sheet, OnRefresh analyses the files again and
 * replaces the list.
 */
#include "wizard/restore/WizardRecoveryDbsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/TriStateTree.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/restore/RestoreMessages.h"
#include "wizard/selection/SelectionTree.h"
#include "wizard/sheet/FieldChecks.h"

using Tree = CDatabaseTreeCtrl;

CWizardRecoveryDbsPage::CWizardRecoveryDbsPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardRecoveryDbsPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(MakeControl<QLabel>(this, kIdLabel));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    tree_ = MakeControl<CDatabaseTreeCtrl>(this, kIdTree);
    SetUpSelectionTree(*tree_);
    row->addWidget(tree_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    for (int id : {kIdRefresh, kIdSelectAll, kIdDeselectAll, kIdInvert}) {
        auto* button = MakeControl<QPushButton>(this, id);
        button->setAutoDefault(false);
        button->setMinimumWidth(96);
        buttons->addWidget(button);
        if (id == kIdRefresh)
            buttons->addSpacing(10);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);
}

void CWizardRecoveryDbsPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // Refresh is for the edit sheet; in the wizard, leaving the add-backup-files page has already
    // run the analysis.
    Control(kIdRefresh)->setVisible(IsEditMode());
}

void CWizardRecoveryDbsPage::OnCommand(int id) {
    switch (id) {
        case kIdRefresh:
            OnRefresh();
            return;
        case kIdSelectAll:
            // The placeholder is no database, so the check buttons leave it alone.
            if (!ShowsPlaceholder(*tree_))
                tree_->CheckAll();
            return;
        case kIdDeselectAll:
            if (!ShowsPlaceholder(*tree_))
                tree_->UncheckAll();
            return;
        case kIdInvert:
            if (!ShowsPlaceholder(*tree_))
                tree_->InvertChecks(tree_->topLevelItem(0));
            return;
        default:
            CWizardPage::OnCommand(id);
    }
}

bool CWizardRecoveryDbsPage::OnEnterPage() {
    BuildRecoveryTree();
    m_FirstEntry = 0;
    return true;
}

void CWizardRecoveryDbsPage::BuildRecoveryTree() {
    const std::vector<CDatabaseItem>& databases = GetTaskRecord().BackupOptions.arrDatabase;
    // ShowPlaceholder replaces the tree's content, and OnLeavePage later recognises this state
    // through ShowsPlaceholder.
    if (databases.empty()) {
        ShowPlaceholder(*tree_, kRefreshPlaceholderText);
        return;
    }
    tree_->clear();
    for (const CDatabaseItem& database : databases) {
        QTreeWidgetItem* dbNode =
            AddSelectionNode(*tree_, nullptr, database.Name, database.IsDelete != 0,
                             Tree::kImageDatabase, database.SelectState);
        AddObjectNodes(*tree_, dbNode, database);
    }
}

bool CWizardRecoveryDbsPage::OnLeavePage() {
    const bool placeholder = ShowsPlaceholder(*tree_);
    // Saving, and the wizard, go on to the check below, where a placeholder counts as nothing
    // selected and is refused.
    if (placeholder && IsEditMode() && m_ValidateForSave == 0)
        return true;  // the user only switches pages
    bool selected = false;
    if (!placeholder) {
        std::vector<CDatabaseItem>& databases = GetTaskRecord().BackupOptions.arrDatabase;
        // The list is rebuilt from the tree, so whatever a database entry must keep has to be read
        // back from its node here.
        databases.clear();
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* node = tree_->topLevelItem(i);
            const int state = Tree::GetStateIndex(node);
            // A partly checked database counts too: one object chosen inside it is enough to leave
            // the page.
            if (state != Tree::kStateUnchecked)
                selected = true;
            CDatabaseItem database;
            database.Name = SelectionNodeName(node);
            database.SelectState = state;
            // Carries the removed mark that BuildRecoveryTree gave the node back into the record
            // as 1 or 0.
            database.IsDelete = SelectionNodeRemoved(node) ? 1 : 0;
            ReadObjectNodes(node, database);
            databases.push_back(std::move(database));
        }
    }
    if (selected)
        return CWizardPage::OnLeavePage();
    return RefuseField(*this, QString::fromUtf8(kSelectOneItemText), kIdTree);
}

void CWizardRecoveryDbsPage::OnRefresh() {
    CTaskRecord& task = GetTaskRecord();
    CAnalyzeFilesDlg analysis(this);
    // Reads the task's list, not the add-backup-files page's working copy, so changes made there
    // count once that page has stored them.
    analysis.m_Files = task.SoureBackupList;
    analysis.m_TotalFiles = int(task.SoureBackupList.size());
    const int result = analysis.DoModal();
    // Tells CWizardAddBackupFilesPage::OnPageShown to clear its change mark the next time it is
    // shown.
    Sheet().m_RecoveryListRefreshed = 1;
    emit hideChangeNotice();
    std::vector<CDatabaseItem>& databases = task.BackupOptions.arrDatabase;
    if (result == kIdOk) {
        CopyAnalyzedDatabases(databases, analysis);
        // An analysis can end with OK and still find no database; the user is told, and
        // BuildRecoveryTree then shows the placeholder.
        if (databases.empty())
            RefuseField(*this, QString::fromUtf8(kNoDatabaseInformationText), kIdTree);
        BuildRecoveryTree();
        return;
    }
    // The returned position is not needed, as this page has no file grid in which to select the
    // archive.
    ShowAnalysisFailure(this, analysis, task.SoureBackupList);
    // After a failure or a cancel nothing is selected, so the sheet cannot be saved until a
    // Refresh succeeds.
    databases.clear();
    BuildRecoveryTree();
    GotoControl(kIdTree);
}
