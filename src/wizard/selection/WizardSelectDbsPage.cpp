/*
 * Lets the user choose databases and objects for a task, with the list coming from the task
 * record, from a refresh or from names entered by hand. OnEnterPage copies the record into
 * m_Databases and builds the tree from it; OnLeavePage stores the tree back. Refresh and name
 * entry work on m_Databases and the tree together, while clicks change the tree alone. m_ListEmpty
 * chooses between placeholder and list, and m_TreeReady keeps OnTreeClick quiet while the page
 * itself changes the tree.
 */
#include "wizard/selection/WizardSelectDbsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "model/TaskCodes.h"
#include "platform/AsciiCase.h"
#include "uikit/ControlIds.h"
#include "uikit/TriStateTree.h"
#include "uikit/UiServices.h"
#include "uikit/UiSettings.h"
#include "wizard/connections/ConnectionJobs.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/selection/BackupTablespacesDlg.h"
#include "wizard/selection/DatabaseListError.h"
#include "wizard/selection/EnterDatabaseDlg.h"
#include "wizard/selection/PageSession.h"
#include "wizard/selection/SelectionTree.h"

namespace {

using Tree = CDatabaseTreeCtrl;

}  // namespace

// The listing step is held as a callable, which RefreshDatabaseList runs on an open session; a
// result of 0 means that the whole list was read.
CWizardSelectDbsPage::CWizardSelectDbsPage(ITaskRecordSheet& sheet)
    : CDatabaseSelectionPage(kTemplateId, sheet),
      m_ListDatabases([](CMySQLSession& session, std::vector<CDatabaseItem>& items) {
          return session.ListDatabaseItems(items);
      }) {}

void CWizardSelectDbsPage::buildUi() {
    QVBoxLayout* layout = BuildSelectionTreeArea(*this, kIdLabel, kIdTree, tree_,
                                                 {kIdSelectAll, kIdRefresh, kIdEnterDatabase});

    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(16);
    for (int id : {kIdFullBackup, kIdIncremental, kIdDifferential})
        typeRow->addWidget(MakeControl<QRadioButton>(this, id));
    typeRow->addStretch(1);
    layout->addLayout(typeRow);

    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(8);
    settingsRow->addWidget(MakePageButton(*this, kIdBackupSettings));
    settingsRow->addWidget(MakePageButton(*this, kIdEnableLogs));
    settingsRow->addStretch(1);
    settingsRow->addWidget(MakePageButton(*this, kIdAdvancedSettings));
    settingsRow->addWidget(MakePageButton(*this, kIdTablespaces));
    layout->addLayout(settingsRow);
}

void CWizardSelectDbsPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    const CTaskRecord& task = GetTaskRecord();
    m_Databases.clear();
    m_ServerOptions.newDatabases = 0;
    // Depends on the backup types having the lowest codes: type 2 gives 1, type 3 gives 0.
    m_BackupMode = task.Type <= kTaskBackupToDatabase ? 1 : 0;

    DeclareRadioGroup({kIdFullBackup, kIdIncremental, kIdDifferential});
    // BackupType is used directly as the position in the group, so 1 checks Incremental.
    // OnLeavePage stores the position the same way, and the order of the ids must therefore match
    // the type codes.
    SetRadioGroupIndex(kIdFullBackup, task.BackupOptions.BackupType);
    SetExclusiveGroup({kIdFullBackup, kIdIncremental, kIdDifferential});
    SetDependents(kIdIncremental, {kIdBackupSettings, kIdEnableLogs});
    SetDependents(kIdDifferential, {kIdBackupSettings, kIdEnableLogs});
    // The second evaluation above disabled them again when Incremental is the checked one.
    if (task.BackupOptions.BackupType != kBackupFull) {
        Control(kIdBackupSettings)->setEnabled(true);
        Control(kIdEnableLogs)->setEnabled(true);
    }

    // Stays 0 until OnEnterPage has built the tree, so OnTreeClick does nothing before then.
    m_TreeReady = 0;
    SetSelectAllToggle(1);

    if (m_BackupMode == 0) {
        for (int id :
             {kIdFullBackup, kIdIncremental, kIdDifferential, kIdBackupSettings, kIdEnableLogs})
            Control(id)->hide();
        static_cast<QPushButton*>(Control(kIdTablespaces))
            ->setText(QString::fromUtf8(kRestoreTablespacesButtonText));
    } else if (task.Type == kTaskBackupToServer) {
        // A differential copy has nothing to start from on the other server.
        Control(kIdDifferential)->setEnabled(false);
    }
    connect(tree_, &CTriStateTreeCtrl::treeClicked, this, [this] { OnTreeClick(); });
}

void CWizardSelectDbsPage::OnCommand(int id) {
    switch (id) {
        case kIdEnterDatabase:
            OnEnterDatabase();
            return;
        case kIdBackupSettings:
            OnBackupSettings();
            return;
        case kIdAdvancedSettings:
            OnAdvancedSettings();
            return;
        case kIdTablespaces:
            OnTablespaces();
            return;
        case kIdSelectAll:
            OnSelectAll();
            return;
        case kIdRefresh:
            OnRefresh();
            return;
        case kIdEnableLogs:
            OpenBinaryLogHelp();
            return;
        default:
            CWizardPage::OnCommand(id);
    }
}

bool CWizardSelectDbsPage::OnEnterPage() {
    const CBackupObjectsBlock& objects = GetTaskRecord().BackupOptions;
    m_Databases.clear();
    // A refresh puts back only names entered since this point; databases loaded from the task are
    // not counted as entered.
    m_EnteredNames.clear();
    m_ListEmpty = objects.arrDatabase.empty() ? 1 : 0;
    m_Databases = objects.arrDatabase;
    m_ServerOptions.newDatabases = objects.BackupNewDatabases;
    m_ServerOptions.defaultStruct = objects.DefaultBackupStruct;
    m_ServerOptions.defaultRecords = objects.DefaultBackupRecords;
    BuildDatabaseTree();
    m_TreeReady = 1;
    m_FirstEntry = 0;
    return true;
}

bool CWizardSelectDbsPage::OnPageShown() {
    // The hint and the name dialog come up only outside the edit sheet, and only if the task
    // brought no databases.
    if (m_Databases.empty() && !IsEditMode()) {
        AppMessageBox(this, QString::fromUtf8(kEmptyDatabaseListHint), kMbOk | kMbIconInformation);
        OnEnterDatabase();
    }
    return true;
}

// The toggle holds what the next press will do: 1 checks everything and the button reads
// kSelectAllText, 0 unchecks everything and it reads kDeselectAllText.
void CWizardSelectDbsPage::SetSelectAllToggle(int toggle) {
    m_SelectAllToggle = toggle;
    static_cast<QPushButton*>(Control(kIdSelectAll))
        ->setText(QString::fromUtf8(toggle != 0 ? kSelectAllText : kDeselectAllText));
}

void CWizardSelectDbsPage::BuildDatabaseTree() {
    // The previous value is put back on both ways out, so a rebuild during page entry does not
    // switch click handling on too early.
    const int ready = m_TreeReady;
    m_TreeReady = 0;
    // Blocks the tree's signals until the function returns, so filling it does not run OnTreeClick
    // for nodes that are only half built.
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    if (m_ListEmpty != 0) {
        ShowPlaceholder(*tree_, kSelectDbsPlaceholderText);
        // A later AppendDatabaseItem treats a toggle of 1 as "something is already unchecked", and
        // a placeholder has nothing unchecked.
        SetSelectAllToggle(0);
        m_TreeReady = ready;
        return;
    }
    bool unchecked = false;
    if (m_BackupMode != 0) {
        const CServerOptions& server = m_ServerOptions;
        QTreeWidgetItem* node = AddOptionNode(nullptr, Tree::kImageNewContents,
                                              kServerNewContentsText, server.newDatabases);
        AddOptionNode(node, Tree::kImageTableStructure, kTableStructureText, server.defaultStruct);
        AddOptionNode(node, Tree::kImageTableRecords, kTableRecordsText, server.defaultRecords);
        // The button offers to select all as soon as one of these flags is not 1. With 1, 1, 0 the
        // toggle ends as 1, whatever the databases below hold.
        unchecked =
            server.newDatabases != 1 || server.defaultStruct != 1 || server.defaultRecords != 1;
    }
    for (const CDatabaseItem& item : m_Databases) {
        AddDatabaseNode(item);
        unchecked = unchecked || HasUncheckedContent(item, m_BackupMode != 0);
    }
    SetSelectAllToggle(unchecked ? 1 : 0);
    m_TreeReady = ready;
}

bool CWizardSelectDbsPage::OnLeavePage() {
    // Starts from the current options because a copy task has no server node to set them; its
    // loaded values are then written back unchanged.
    CServerOptions server = m_ServerOptions;
    switch (StoreTreeSelection(server)) {
        case Selection::kPlaceholderKept:
            return true;
        case Selection::kNothingSelected:
            // The task's list has already been replaced by the tree's unchecked nodes at this
            // point, but the server options and the backup type have not been touched.
            return RefuseEmptySelection();
        case Selection::kSelected:
            break;
    }
    m_ServerOptions = server;
    CBackupObjectsBlock& objects = GetTaskRecord().BackupOptions;
    objects.BackupNewDatabases = server.newDatabases;
    objects.DefaultBackupStruct = server.defaultStruct;
    objects.DefaultBackupRecords = server.defaultRecords;
    // The radio buttons are hidden in a copy task, so its stored type is left alone.
    if (m_BackupMode != 0)
        objects.BackupType = GetRadioGroupIndex(kIdFullBackup);
    return CWizardPage::OnLeavePage();
}

void CWizardSelectDbsPage::OnSelectAll() {
    if (m_ListEmpty != 0)
        return;
    if (m_SelectAllToggle != 0) {
        tree_->CheckAll();
        SetSelectAllToggle(0);
    } else {
        tree_->UncheckAll();
        SetSelectAllToggle(1);
    }
}

void CWizardSelectDbsPage::OnTreeClick() {
    if (m_TreeReady == 0)
        return;
    bool unchecked = false;
    // The top level is enough, since a parent is fully checked only if its children are. A partly
    // checked node counts as unchecked and ends the loop.
    for (int i = 0; i < tree_->topLevelItemCount() && !unchecked; ++i)
        unchecked = Tree::GetStateIndex(tree_->topLevelItem(i)) != Tree::kStateChecked;
    SetSelectAllToggle(unchecked ? 1 : 0);
}

void CWizardSelectDbsPage::OnRefresh() {
    if (AppMessageBox(this, QString::fromUtf8(kRefreshListQuestion),
                      kMbYesNoCancel | kMbIconQuestion) != kIdYes) {
        return;
    }
    // Cleared first because BuildDatabaseTree would otherwise show the placeholder;
    // RefreshDatabaseList sets it again if the server lists nothing.
    m_ListEmpty = 0;
    if (!RefreshDatabaseList()) {
        // The placeholder stands for an empty list: nothing of a list read part way stays
        // behind it to refuse an entered name as already listed.
        m_ListEmpty = 1;
        m_Databases.clear();
        BuildDatabaseTree();
    }
    // Sent after a failed refresh too, but not when the question was answered with anything other
    // than Yes.
    emit hideChangeNotice();
}

bool CWizardSelectDbsPage::RefreshDatabaseList() {
    const CConnectionBlock& source = GetTaskRecord().SourceServer;
    std::vector<CDatabaseItem> listed;
    CMySQLSession session;
    bool listedAll = false;
    {
        // The inner block ends the wait cursor before the error box can open, while the session
        // outlives it so that its error can still be read.
        const CWaitCursor wait;
        if (OpenPageSession(session, source) == 0) {
            listedAll = m_ListDatabases(session, listed) == 0;
            // Runs even if the listing stopped part way, so after a false result m_Databases may
            // hold an incomplete list, which OnRefresh discards.
            m_Databases = std::move(listed);
        }
        if (listedAll) {
            // Entered names the server does not list come back as they were entered; a name
            // the server no longer knows is dropped.
            std::vector<std::string> kept;
            for (const std::string& name : m_EnteredNames) {
                // The comparison ignores ASCII case: an entered "Sales" matches a listed "SALES"
                // and gets no second node, but stays remembered for the next refresh.
                if (IsDatabaseListed(name)) {
                    kept.push_back(name);
                    continue;
                }
                CDatabaseItem item;
                if (m_BackupMode != 0) {
                    // A backup task only checks that the database can be selected. A failure drops
                    // the name silently and does not make the refresh fail.
                    if (session.SelectDatabase(name) != kDatabaseSelected)
                        continue;
                    // Its objects are not listed: the task backs up what it holds at run time.
                    item.BackupNewContents = 1;
                    item.BackupStruct = 1;
                    item.BackupRecords = 1;
                } else if (session.ListObjects(item, name) != kSessionOk) {
                    continue;
                }
                item.Name = name;
                m_Databases.push_back(std::move(item));
                kept.push_back(name);
            }
            m_EnteredNames = std::move(kept);
            // Runs after the entered names were added, so an "information_schema" entered by hand
            // is unselected as well. It must come before the tree is built, which shows the
            // states.
            MarkSystemSchemas(m_Databases);
            // A server that lists nothing is a success: the placeholder appears, but no error box.
            m_ListEmpty = m_Databases.empty() ? 1 : 0;
            BuildDatabaseTree();
        }
    }
    if (listedAll)
        return true;
    // Number and text are copied out first, because closing the session comes before the box is
    // shown.
    const CSessionError error(session);
    session.Close();
    ShowDatabaseListError(this, error.number, QString::fromStdString(error.text),
                          kDatabaseListRefresh);
    return false;
}

bool CWizardSelectDbsPage::IsDatabaseListed(const std::string& name) const {
    return std::any_of(m_Databases.begin(), m_Databases.end(), [&name](const CDatabaseItem& item) {
        return AsciiEqualsNoCase(item.Name, name);
    });
}

QTreeWidgetItem* CWizardSelectDbsPage::FindDatabaseNode(const std::string& name) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree_->topLevelItem(i);
        if (Tree::GetItemImage(node) == Tree::kImageDatabase &&
            AsciiEqualsNoCase(SelectionNodeName(node), name)) {
            return node;
        }
    }
    return nullptr;
}

void CWizardSelectDbsPage::OnEnterDatabase() {
    CEnterDatabaseDlg enter(this);
    if (enter.DoModal() != kIdOk)
        return;
    const std::string name = enter.m_DatabaseName;
    // Checks m_Databases and not the tree. A name already listed only moves the current item to
    // its node, without asking the server.
    if (IsDatabaseListed(name)) {
        AppMessageBox(this, QString::fromUtf8(kDatabaseAlreadyListedText), kMbOk | kMbIconWarning);
        GotoControl(kIdTree);
        if (QTreeWidgetItem* node = FindDatabaseNode(name))
            tree_->setCurrentItem(node);
        return;
    }
    CDatabaseItem item;
    // Fetched before anything on the page changes, so a failure leaves the list and the
    // placeholder as they were.
    if (!FetchEnteredDatabase(name, item))
        return;
    if (m_ListEmpty != 0) {
        // The flag has to be 0 before the rebuild. The tree then loses the placeholder and, for a
        // backup task, gains the server node, and the toggle is worked out from that node's
        // options.
        m_ListEmpty = 0;
        m_Databases.clear();
        BuildDatabaseTree();
    }
    AppendDatabaseItem(item);
    // Remembered so that a refresh can bring the database back when the server does not list it.
    m_EnteredNames.push_back(name);
}

bool CWizardSelectDbsPage::FetchEnteredDatabase(const std::string& name, CDatabaseItem& item) {
    CMySQLSession session;
    bool fetched = false;
    {
        const CWaitCursor wait;
        // The objects are asked for only once the connection stands; the error read below thus
        // belongs to whichever of the two steps failed.
        fetched = OpenPageSession(session, GetTaskRecord().SourceServer) == 0 &&
                  session.ListObjects(item, name) == kSessionOk;
    }
    if (!fetched) {
        const CSessionError error(session);
        session.Close();
        ShowDatabaseListError(this, error.number, QString::fromStdString(error.text),
                              kDatabaseListFetch);
        return false;
    }
    // Set last, so the item carries the name just as it was entered.
    item.Name = name;
    return true;
}

void CWizardSelectDbsPage::AppendDatabaseItem(const CDatabaseItem& item) {
    m_Databases.push_back(item);
    const int ready = m_TreeReady;
    m_TreeReady = 0;
    QTreeWidgetItem* node = nullptr;
    {
        const QSignalBlocker quiet(tree_);
        // The signal block covers only the insertion. Moving the current item below may still emit
        // signals, so m_TreeReady stays 0 until the end.
        node = AddDatabaseNode(item);
    }
    GotoControl(kIdTree);
    tree_->setCurrentItem(node);
    // Nodes that were there before are not looked at again, as the old toggle stands for them.
    // With toggle 0 and a new item that has one unselected object the result is 1.
    const bool unchecked = m_SelectAllToggle != 0 || HasUncheckedContent(item, m_BackupMode != 0);
    SetSelectAllToggle(unchecked ? 1 : 0);
    m_TreeReady = ready;
}

void CWizardSelectDbsPage::OnBackupSettings() {
    // The cadence of the backup type checked now: a differential task reads the differential
    // pair, so editing the incremental one would change nothing its runs do.
    CBackupObjectsBlock& objects = GetTaskRecord().BackupOptions;
    // The other branch serves the incremental type; both radio buttons enable this button through
    // SetDependents.
    if (IsChecked(kIdDifferential)) {
        RunBackupCadenceOptions(this, objects.OnlyFirstFullBackupByDifferential,
                                objects.FullBackupTimesByDifferential);
    } else {
        RunBackupCadenceOptions(this, objects.OnlyFirstFullBackupByIncremental,
                                objects.FullBackupTimesByIncremental);
    }
}

void CWizardSelectDbsPage::OnTablespaces() {
    CBackupTablespacesDlg dialog(m_BackupMode, this);
    CTaskRecord& task = GetTaskRecord();
    // The dialog works on its own m_Choice, so cancelling leaves the task's setting as it was.
    dialog.m_Choice = task.BackupOptions.BackupTablespaces;
    if (dialog.DoModal() == kIdOk)
        task.BackupOptions.BackupTablespaces = dialog.m_Choice;
}

void CWizardSelectDbsPage::OpenBinaryLogHelp() {
    // The host is taken from a setting at each call, and only the path is fixed in the program.
    OpenUrlOrTell(this, QUrl(WebHostSetting() + QString::fromUtf8(kBinaryLogHelpPath)));
}
