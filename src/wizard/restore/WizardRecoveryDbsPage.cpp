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
#include "wizard/sheet/FieldChecks.h"

namespace {

using Tree = CDatabaseTreeCtrl;

// The node's own name and removed mark, beside its shown text.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kRemovedRole = Qt::UserRole + 2;

struct ObjectFolder {
    int32_t type;
    const char* text;
    int image;
};
// In the order the tree shows them.
constexpr ObjectFolder kFolders[] = {
    {kObjectTable, "Tables", Tree::kImageTables},
    {kObjectView, "Views", Tree::kImageViews},
    {kObjectTrigger, "Triggers", Tree::kImageTriggers},
    {kObjectProcedure, "Procedures", Tree::kImageProcedures},
    {kObjectFunction, "Functions", Tree::kImageFunctions},
    {kObjectEvent, "Events", Tree::kImageEvents},
};

const ObjectFolder* FolderOfImage(int image) {
    for (const ObjectFolder& folder : kFolders) {
        if (folder.image == image)
            return &folder;
    }
    return nullptr;
}

}  // namespace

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
    tree_->setHeaderHidden(true);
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
    Control(kIdRefresh)->setVisible(IsEditMode());
}

void CWizardRecoveryDbsPage::OnCommand(int id) {
    switch (id) {
        case kIdRefresh:
            OnRefresh();
            return;
        case kIdSelectAll:
            if (!ShowsPlaceholder())
                tree_->CheckAll();
            return;
        case kIdDeselectAll:
            if (!ShowsPlaceholder())
                tree_->UncheckAll();
            return;
        case kIdInvert:
            if (!ShowsPlaceholder())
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

QString CWizardRecoveryDbsPage::NodeName(const QTreeWidgetItem* node) {
    return node->data(0, kNameRole).toString();
}

bool CWizardRecoveryDbsPage::NodeRemoved(const QTreeWidgetItem* node) {
    return node->data(0, kRemovedRole).toBool();
}

bool CWizardRecoveryDbsPage::ShowsPlaceholder() const {
    // An empty tree counts as one: there is nothing to check.
    const QTreeWidgetItem* first = tree_->topLevelItem(0);
    return first == nullptr || Tree::GetItemImage(first) == Tree::kImagePlaceholder;
}

QTreeWidgetItem* CWizardRecoveryDbsPage::AddNode(QTreeWidgetItem* parent, const std::string& name,
                                                 int32_t removed, int image, int state) {
    QString text = QString::fromStdString(name);
    if (removed != 0)
        text += QString::fromUtf8(kRemovedSuffix);
    QTreeWidgetItem* node = tree_->InsertNode(parent, text, image, state);
    node->setData(0, kNameRole, QString::fromStdString(name));
    node->setData(0, kRemovedRole, removed != 0);
    if (state > Tree::kNoCheckBox) {
        tree_->SetDescendantsState(node, state);
        tree_->UpdateParentsState(node, state);
    }
    return node;
}

void CWizardRecoveryDbsPage::BuildRecoveryTree() {
    tree_->clear();
    const std::vector<CDatabaseItem>& databases = GetTaskRecord().BackupOptions.arrDatabase;
    if (databases.empty()) {
        tree_->InsertNode(nullptr, QString::fromUtf8(kRefreshPlaceholderText),
                          Tree::kImagePlaceholder, Tree::kNoCheckBox);
        return;
    }
    for (const CDatabaseItem& database : databases) {
        QTreeWidgetItem* dbNode = AddNode(nullptr, database.Name, database.IsDelete,
                                          Tree::kImageDatabase, database.SelectState);
        for (const ObjectFolder& folder : kFolders) {
            const CDatabaseObjectList* objects = database.ListOfKind(folder.type);
            if (objects == nullptr || objects->empty())
                continue;
            QTreeWidgetItem* folderNode = tree_->InsertNode(dbNode, QString::fromUtf8(folder.text),
                                                            folder.image, Tree::kStateUnchecked);
            for (const CDatabaseObjectItem& object : *objects)
                AddNode(folderNode, object.Name, object.IsDelete, folder.image, object.SelectState);
        }
    }
}

bool CWizardRecoveryDbsPage::OnLeavePage() {
    const QTreeWidgetItem* first = tree_->topLevelItem(0);
    if (first != nullptr && Tree::GetItemImage(first) == Tree::kImagePlaceholder && IsEditMode() &&
        m_ValidateForSave == 0) {
        return true;  // the user only switches pages
    }
    bool selected = false;
    if (first != nullptr && Tree::GetItemImage(first) != Tree::kImagePlaceholder) {
        std::vector<CDatabaseItem>& databases = GetTaskRecord().BackupOptions.arrDatabase;
        databases.clear();
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* node = tree_->topLevelItem(i);
            const int state = Tree::GetStateIndex(node);
            if (state != Tree::kStateUnchecked)
                selected = true;
            CDatabaseItem database;
            database.Name = NodeName(node).toStdString();
            database.SelectState = state;
            database.IsDelete = NodeRemoved(node) ? 1 : 0;
            for (int f = 0; f < node->childCount(); ++f) {
                const QTreeWidgetItem* folderNode = node->child(f);
                const ObjectFolder* folder = FolderOfImage(Tree::GetItemImage(folderNode));
                if (folder == nullptr)
                    continue;
                CDatabaseObjectList* list = database.ListOfKind(folder->type);
                for (int o = 0; o < folderNode->childCount(); ++o) {
                    const QTreeWidgetItem* objectNode = folderNode->child(o);
                    CDatabaseObjectItem object;
                    object.Type = folder->type;
                    object.Name = NodeName(objectNode).toStdString();
                    object.IsDelete = NodeRemoved(objectNode) ? 1 : 0;
                    object.SelectState = Tree::GetStateIndex(objectNode);
                    list->push_back(std::move(object));
                }
            }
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
    analysis.m_Files = task.SoureBackupList;
    analysis.m_TotalFiles = int(task.SoureBackupList.size());
    const int result = analysis.DoModal();
    Sheet().m_RecoveryListRefreshed = 1;
    emit hideChangeNotice();
    std::vector<CDatabaseItem>& databases = task.BackupOptions.arrDatabase;
    if (result == kIdOk) {
        CopyAnalyzedDatabases(databases, analysis);
        if (databases.empty())
            RefuseField(*this, QString::fromUtf8(kNoDatabaseInformationText), kIdTree);
        BuildRecoveryTree();
        return;
    }
    ShowAnalysisFailure(this, analysis, task.SoureBackupList);
    // After a failure or a cancel nothing is selected, so the sheet cannot be saved until a
    // Refresh succeeds.
    databases.clear();
    BuildRecoveryTree();
    GotoControl(kIdTree);
}
