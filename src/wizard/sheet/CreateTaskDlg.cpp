#include "wizard/sheet/CreateTaskDlg.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskCodes.h"
#include "tasks/host/TaskHost.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"
#include "wizard/sheet/FieldChecks.h"
#include "wizard/sheet/WizardImages.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

constexpr int kTypeCount = 7;
constexpr int kCardExtraHeight = 48;
constexpr int kGridWidth = 680;
constexpr int kCreateButtonWidth = 227;
constexpr int kCreateButtonHeight = 41;

void ShowError(QWidget* parent, const char* text, unsigned icon) {
    AppMessageBox(parent, QString::fromUtf8(text), kMbOk | icon);
}

}  // namespace

CCreateTaskDlg::CCreateTaskDlg(int preselectedType, CTaskWindowCallbacks window, QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent),
      window_(std::move(window)),
      preselectedType_(preselectedType) {}

CCreateTaskDlg::CCreateTaskDlg(CTaskRecord task, CTaskWindowCallbacks window, QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent),
      window_(std::move(window)),
      prefillTask_(std::move(task)),
      prefill_(1),
      preselectedType_(prefillTask_.Type) {}

CCreateTaskDlg::~CCreateTaskDlg() = default;

int CCreateTaskDlg::DoModal() {
    // With a preselected type the whole creation happens during initialisation.
    EnsureInitialized();
    if (!finished_)
        exec();
    return created_ ? kIdOk : kIdCancel;
}

QString CCreateTaskDlg::TypeName(int type) const {
    return type >= 0 && type < kTypeCount ? types_[size_t(type)].name : QString();
}

void CCreateTaskDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 12);
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdTypeGrid);
    grid_->setFixedWidth(kGridWidth);
    layout->addWidget(grid_);

    // The description box is kept but not shown; it follows the selection all the same.
    auto* box = MakeControl<QGroupBox>(this, kIdDescriptionGroup);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(MakeControl<QLabel>(box, kIdDescription));
    Control(kIdDescription)->setProperty(kNoUiTextProperty, true);
    box->hide();
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    auto* help = MakeControl<QPushButton>(this, kIdHelp);
    help->hide();
    auto* create = MakeControl<QPushButton>(this, kIdOkButton);
    create->setFixedSize(kCreateButtonWidth, kCreateButtonHeight);
    create->setDefault(true);
    auto* cancel = MakeControl<QPushButton>(this, kIdCancelButton);
    cancel->hide();  // Esc and the close box still cancel
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addStretch(1);
    layout->addSpacing(10);
    layout->addLayout(buttons);
}

void CCreateTaskDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    grid_->horizontalHeader()->hide();
    grid_->SetExtraRowHeight(kCardExtraHeight);
    grid_->SetLeftOffset(0);
    LoadBitmapImageList(taskTypeImages_, QString::fromLatin1(kTaskTypeImages));
    grid_->SetImageList(taskTypeImages_);
    grid_->setItemDelegate(new CTavoCoolGridItem(grid_));
    QPalette palette = grid_->palette();
    palette.setColor(QPalette::Base, this->palette().color(QPalette::Window));
    grid_->setPalette(palette);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->viewport()->installEventFilter(this);

    CUiStringSection ribbon;
    FindUiStringSection(QStringLiteral("RibbonBar"), ribbon);
    QStandardItemModel* model = grid_->StandardModel();
    model->setColumnCount(1);
    for (int type = 0; type < kTypeCount; ++type) {
        QStringList pieces;
        SplitText(QStringLiteral("\n"), ribbon.GetText(40190 + unsigned(type)), pieces);
        TypeEntry& entry = types_[size_t(type)];
        // Without its text in the interface strings a type keeps its plain name.
        entry.name = pieces.size() > 0 ? pieces[0] : QString::fromLatin1(TaskTypeText(type));
        entry.secondLine = pieces.size() > 1 ? pieces[1] : QString();
        entry.description = entry.secondLine;
        auto* item = new QStandardItem;
        item->setData(type, kCardImageRole);
        item->setData(entry.name, kCardTitleRole);
        item->setData(entry.secondLine, kCardDescriptionRole);
        item->setData(type, kGridRowDataRole);
        model->appendRow(item);
    }
    // Every card shows at once: the grid does not scroll with the wheel.
    const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    grid_->setFixedHeight(rowHeight * kTypeCount + 2 * grid_->frameWidth());
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCreateTaskDlg::OnSelectionChanged);
    connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { OnOK(); });

    if (preselectedType_ >= 0 && preselectedType_ < kTypeCount) {
        SelectType(preselectedType_);
        OnOK();
    } else {
        SelectType(0);
    }
}

void CCreateTaskDlg::SelectType(int type) {
    grid_->setCurrentIndex(grid_->model()->index(type, 0));
    grid_->selectRow(type);
    OnSelectionChanged();
}

int CCreateTaskDlg::SelectedType() const {
    const QModelIndexList rows = grid_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().data(kGridRowDataRole).toInt();
}

void CCreateTaskDlg::OnSelectionChanged() {
    const int type = SelectedType();
    if (type >= 0 && type != lastDescribed_) {
        static_cast<QLabel*>(Control(kIdDescription))->setText(types_[size_t(type)].description);
        lastDescribed_ = type;
    }
    Control(kIdOkButton)->setEnabled(type >= 0);
}

bool CCreateTaskDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel)
        return true;
    return CTavoCustomDialog::eventFilter(watched, event);
}

void CCreateTaskDlg::OnOK() {
    const int type = SelectedType();
    if (type < 0 || finished_)
        return;
    finished_ = true;
    CTavoCustomDialog::OnOK();

    // The wizard stands in for this dialog, which is gone from the screen by now.
    QWidget* owner = parentWidget();
    CWizardSheet wizard(type, types_[size_t(type)].name, owner);
    if (prefill_ == 1)
        wizard.m_Task = prefillTask_;
    if (wizard.DoModal() != kIdOk)
        return;
    created_ = AddCreatedTask(owner, wizard.m_Task, window_);
}

bool AddCreatedTask(QWidget* parent, CTaskRecord task, const CTaskWindowCallbacks& window) {
    if (window.host == nullptr) {
        ShowError(parent, kCreateTaskFailedText, kMbIconError);
        return false;
    }
    const std::string folder = g_DataFolder.Get();
    const std::string path = folder + kTaskListFileName;
    // The data folder's one task-id allocator gives the id (while the service runs the
    // tasks, the service takes it from there and this program takes the service's), so the
    // task list file must be readable first: a task made over a list that cannot be read
    // would be numbered blind and never stored.
    CTaskRecord probe;
    if (ReadStoredTask(path, -1, probe) < 0) {
        // A file that is there but does not decrypt was written under another password.
        if (DataFileLoadProblem(path).rfind("cannot decrypt", 0) == 0)
            AppMessageBox(parent, QString::fromStdString(DataPasswordDiffersText()),
                          kMbOk | kMbIconError);
        else
            ShowError(parent, kSaveTaskListFailedText, kMbIconError);
        return false;
    }
    const bool local = !window.host->GivesTasksToService();
    if (local) {
        int32_t lowest = 0;
        for (const CTaskItemList::ItemPtr& known : window.host->List().Items())
            lowest = std::max(lowest, known->TaskId() + 1);
        int32_t id = -1;
        if (ReserveTaskId(path, lowest, id) != 0) {
            // No row: none may show a state that is not this task's.
            ShowError(
                parent,
                PeekTaskId(path, lowest) < 0 ? kCreateTaskFailedText : kSaveTaskListFailedText,
                kMbIconError);
            return false;
        }
        task.ID = id;
    }
    if (window.selectAllTasksCategory)
        window.selectAllTasksCategory();
    const CTaskItemList::ItemPtr item = window.host->AddTask(task);
    if (!item) {
        // As the service's client the host has said why the service did not take it.
        if (local)
            ShowError(parent, kCreateTaskFailedText, kMbIconError);
        return false;
    }
    const int32_t id = item->TaskId();
    item->WithTask([&](CTaskRecord& t) {
        if (t.LogPath.empty())
            t.LogPath = MakeTaskFolderName(id) + "/";
    });
    AddStartupLogIndexEntry(id);
    if (window.host->IsHost() == 0 && window.taskLogReset)
        window.taskLogReset(id);

    const CTaskRecord stored = item->GetTask();
    const bool saved = AppendTask(stored, folder, path) == 0;
    if (!saved) {
        // The task stays in the list (and gets its row), so the whole-list save at closing can
        // still write it.
        ShowError(parent, kSaveTaskListFailedText, kMbIconError);
    }
    if (!window.addTaskRow) {
        ShowError(parent, kShowTaskFailedText, kMbIconWarning);
        return true;
    }
    window.addTaskRow(id);
    if (!saved)
        return true;
    if (stored.UseScheduler != 0) {
        if (window.startTaskById)
            window.startTaskById(id);
    } else if (AppMessageBox(parent, FormatMessage(kRunTaskNowQuestion, {stored.Name}),
                             kMbYesNo | kMbIconQuestion) == kIdYes &&
               window.runTaskNowById) {
        window.runTaskNowById(id);
    }
    return true;
}

int ShowCreateTaskDialog(QWidget* parent, int preselectedType, const CTaskWindowCallbacks& window) {
    CCreateTaskDlg dialog(preselectedType, window, parent);
    return dialog.DoModal() == kIdOk ? 1 : 0;
}

int ShowCreateTaskDialog(QWidget* parent, const CTaskRecord& prefilledTask,
                         const CTaskWindowCallbacks& window) {
    CCreateTaskDlg dialog(prefilledTask, window, parent);
    return dialog.DoModal() == kIdOk ? 1 : 0;
}
