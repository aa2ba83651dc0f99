/*
 * Shows one source database's objects in a check tree and stores the user's choice in the task.
 * Entering the page copies the task's selection list into the page's own list, from which the tree
 * is built. Refresh replaces that copy from the server and rebuilds the tree, and leaving hands
 * the tree's checks to StoreTreeSelection. The list-empty flag decides between placeholder and
 * objects, so it has to be set before each BuildObjectTree call.
 */
#include "wizard/selection/WizardSelectItemsPage.h"

#include <QSignalBlocker>

#include "model/TaskCodes.h"
#include "uikit/ControlIds.h"
#include "uikit/TriStateTree.h"
#include "wizard/connections/ConnectError.h"
#include "wizard/selection/PageSession.h"
#include "wizard/selection/SelectionTree.h"

CWizardSelectItemsPage::CWizardSelectItemsPage(ITaskRecordSheet& sheet)
    : CDatabaseSelectionPage(kTemplateId, sheet) {}

void CWizardSelectItemsPage::buildUi() {
    BuildSelectionTreeArea(
        *this, kIdLabel, kIdTree, tree_,
        {kIdSelectAll, kIdDeselectAll, kIdInvert, kIdRefresh, kIdAdvancedSettings},
        {kIdRefresh, kIdAdvancedSettings});
}

void CWizardSelectItemsPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    const CTaskRecord& task = GetTaskRecord();
    // Depends on the numeric order of the task codes: every type up to and including
    // kTaskBackupToDatabase gives 1, any higher one 0.
    m_BackupMode = task.Type <= kTaskBackupToDatabase ? 1 : 0;
    m_DatabaseName = task.SourceServer.DatabaseName;
}

void CWizardSelectItemsPage::OnCommand(int id) {
    // The placeholder has no box for the three to give it.
    const bool placeholder = ShowsPlaceholder(*tree_);
    switch (id) {
        case kIdSelectAll:
            if (!placeholder)
                tree_->CheckAll();
            return;
        case kIdDeselectAll:
            if (!placeholder)
                tree_->UncheckAll();
            return;
        case kIdInvert:
            if (!placeholder)
                tree_->InvertChecks();
            return;
        case kIdRefresh:
            OnRefresh();
            return;
        case kIdAdvancedSettings:
            OnAdvancedSettings();
            return;
        default:
            CWizardPage::OnCommand(id);
    }
}

bool CWizardSelectItemsPage::OnEnterPage() {
    const CTaskRecord& task = GetTaskRecord();
    m_Databases.clear();
    m_ListEmpty = task.BackupOptions.arrDatabase.empty() ? 1 : 0;
    m_Databases = task.BackupOptions.arrDatabase;
    m_DatabaseName = task.SourceServer.DatabaseName;
    BuildObjectTree();
    m_FirstEntry = 0;
    return true;
}

void CWizardSelectItemsPage::BuildObjectTree() {
    // Keeps the tree silent while it is cleared and filled; the blocker lifts on either return
    // path.
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    if (m_ListEmpty != 0) {
        ShowPlaceholder(*tree_, kRefreshPlaceholderText);
        return;
    }
    // Only the first entry is shown: with three databases in the list, the other two get no node.
    if (!m_Databases.empty())
        AddDatabaseNode(m_Databases.front())->setExpanded(true);
}

bool CWizardSelectItemsPage::OnLeavePage() {
    CServerOptions unused;
    switch (StoreTreeSelection(unused)) {
        // Leaves the server-wide options below as they were, and the base class's leave step does
        // not run.
        case Selection::kPlaceholderKept:
            return true;
        case Selection::kNothingSelected:
            return RefuseEmptySelection();
        case Selection::kSelected:
            break;
    }
    CBackupObjectsBlock& objects = GetTaskRecord().BackupOptions;
    objects.BackupNewDatabases = 0;
    objects.DefaultBackupStruct = 0;
    objects.DefaultBackupRecords = 0;
    return CWizardPage::OnLeavePage();
}

void CWizardSelectItemsPage::OnRefresh() {
    // After a failure the placeholder appears although m_Databases still holds its former list.
    m_ListEmpty = RefreshSourceDatabase() ? 0 : 1;
    BuildObjectTree();
    emit hideChangeNotice();
}

bool CWizardSelectItemsPage::RefreshSourceDatabase() {
    enum class Outcome { kListed, kNoDatabase, kSessionFailed };
    CMySQLSession session;
    CDatabaseItem item;
    Outcome outcome = Outcome::kListed;
    {
        const CWaitCursor wait;
        // The connection is tried before the name is looked at, so an unreachable server is
        // reported even when no database is named.
        if (OpenPageSession(session, GetTaskRecord().SourceServer) != 0)
            outcome = Outcome::kSessionFailed;
        else if (m_DatabaseName.empty())
            outcome = Outcome::kNoDatabase;
        else if (session.ListObjects(item, m_DatabaseName) != kSessionOk)
            outcome = Outcome::kSessionFailed;
    }
    // The outcome is handled outside the block above, so the wait cursor is gone before an error
    // box opens. An empty database name returns false without a box.
    if (outcome == Outcome::kListed) {
        item.Name = m_DatabaseName;
        m_Databases.assign(1, std::move(item));
        return true;
    }
    if (outcome == Outcome::kSessionFailed) {
        // The number and text are taken from the session before Close, and the box opens with the
        // connection already closed.
        const CSessionError error(session);
        session.Close();
        ShowConnectError(this, error.number, QString::fromStdString(error.text));
    }
    return false;
}
