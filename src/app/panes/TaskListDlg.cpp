/*
 * Shows the tasks of one category in a grid and turns clicks, menu choices and host notifications
 * into task commands and row changes. ShowCategory rebuilds the rows from the host's list; later
 * updates test a task against currentCategory_ again and add, refill or remove its row. Commands
 * on several rows first collect task ids and then pass them one at a time to RunTaskCommand,
 * because rows can move while a stop waits. awaitedRows_ remembers tasks started without a row
 * until a status change lets them appear. Changes end in commandStateChanged, after which
 * OnUpdateCommandUI works out the enabled commands from the selection and the model's counters.
 */
#include "app/panes/TaskListDlg.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/BusyCursor.h"
#include "app/IconStrips.h"
#include "app/frame/FrameIds.h"
#include "tasks/host/TaskHost.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/CustomImpl.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"

namespace {

// One width per model column, in the order of the column constants. A column added to the model
// without a value here would silently get 0.
constexpr int kColumnWidths[CTaskListModel::kColumnCount] = {250, 120, 500, 200, 200, 160, 150};
constexpr int kExtraRowHeight = 8;
constexpr int64_t kEvenRowColor = 0x00FFFFFF;  // RGB(255, 255, 255)
// Red sits in the low byte: in 0x00FFF5EB, EB is red 235, F5 is green 245 and FF is blue 255.
constexpr int64_t kOddRowColor = 0x00FFF5EB;   // RGB(235, 245, 255)
constexpr int kTypeIconSide = 24;
constexpr int kCellMargins = 16;  // the item's margins around its image and text

// The state column is at least wide enough for each way a run can end, with its image.
int StateColumnWidth(const QFontMetrics& metrics) {
    int widest = 0;
    for (const int32_t ended :
         {kLastRunSucceeded, kLastRunWithErrors, kLastRunFailed, kLastRunStopped}) {
        // The arguments stand for a stopped task that is neither deleted nor scheduled. The last
        // run time of 1 is above zero, so it counts as having run and the text can depend on its
        // result.
        const char* text = TaskRunStateText(kTaskStopped, 0, 0, 1, ended);
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(text)));
    }
    // Image and margins add 24 + 16 = 40 pixels to the text, so a 90-pixel text asks for 130. The
    // larger of that and the fixed width is used.
    return std::max(kColumnWidths[CTaskListModel::kColumnState],
                    widest + kTypeIconSide + kCellMargins);
}

// Order here is order in the menu, and 0 stands for a separator. BuildContextMenus looks up the
// action of every other id through actionOf_.
constexpr int kTaskMenuCommands[] = {
    kIdNewTask,
    kIdEditTask,
    kIdRemoveTasks,
    kIdRemoveCategoryTasks,
    0,
    kIdBackupHistory,
    0,
    kIdStartTasks,
    kIdStopTasks,
    kIdRunTasks,
    kIdStartCategoryTasks,
    kIdStopCategoryTasks,
    kIdRunCategoryTasks,
    0,
    kIdTaskLogs,
};
constexpr int kDeletedMenuCommands[] = {kIdRestoreTasks, 0, kIdPurgeTasks};

QString StopQuestion(const std::string& name) {
    return QStringLiteral("Do you want to stop the task (%1 -- Running) now?")
        .arg(QString::fromStdString(name));
}

QString RunQuestion(const std::string& name) {
    return QStringLiteral("Do you want to run the task (%1) immediately?")
        .arg(QString::fromStdString(name));
}

}  // namespace

CTaskListDlg::CTaskListDlg(CTaskHost& host, std::function<QAction*(int)> actionOf, QWidget* parent)
    : CMainWndDialog(kTemplateId, parent), host_(host), actionOf_(std::move(actionOf)) {
    // By this point host_ and actionOf_ are set and virtual calls reach this class's overrides.
    // Neither is true while the base constructor runs.
    EnsureInitialized();
}

CTaskListDlg::~CTaskListDlg() = default;

void CTaskListDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(kStripHeight);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 4, 6, 4);
    saveAsButton_ = MakeControl<QPushButton>(strip, kIdSaveAs);
    saveAsButton_->setIcon(AppImage(kAppImageSave));
    loadFromButton_ = MakeControl<QPushButton>(strip, kIdLoadFrom);
    loadFromButton_->setIcon(AppImage(kAppImageLoad));
    row->addWidget(saveAsButton_);
    row->addWidget(loadFromButton_);
    row->addSpacing(24);
    row->addWidget(MakeControl<QLabel>(strip, kIdCategoryLabel));
    title_ = MakeControl<QLabel>(strip, kIdCategoryTitle);
    title_->setProperty(kNoUiTextProperty, true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    row->addWidget(title_);
    row->addStretch(1);
    restoreButton_ = MakeControl<QPushButton>(strip, kIdRestore);
    restoreButton_->setIcon(AppImage(kAppImageLog));
    purgeButton_ = MakeControl<QPushButton>(strip, kIdPurge);
    purgeButton_->setIcon(AppImage(kAppImageError));
    row->addWidget(restoreButton_);
    row->addWidget(purgeButton_);
    layout->addWidget(strip);

    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
    model_ = new CTaskListModel(grid_);
    // Setting the model gives the grid the selection model that OnInitDialog connects to. Setting
    // another model later would bring a new selection model without those connections.
    grid_->setModel(model_);
    layout->addWidget(grid_, 1);
}

void CTaskListDlg::OnInitDialog() {
    CMainWndDialog::OnInitDialog();
    BuildContextMenus();
    restoreButton_->hide();
    purgeButton_->hide();

    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->SetExtraRowHeight(kExtraRowHeight);
    grid_->SetRowColors(kEvenRowColor, kOddRowColor);
    grid_->setIconSize(QSize(kTypeIconSide, kTypeIconSide));
    model_->SetTypeIcons(LoadIconStrip(QString::fromLatin1(kTaskTypeIconStrip), {kTypeIconSide}));
    grid_->setItemDelegateForColumn(CTaskListModel::kColumnProgress,
                                    new CTavoProgressGridItem(grid_));
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow and agrees with the initial sortColumn_ of -1: until a heading is
    // clicked the rows stand in the order of the host's list.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column)
        grid_->setColumnWidth(column, kColumnWidths[column]);
    // Must follow the loop, which has just given this column its fixed width.
    grid_->setColumnWidth(CTaskListModel::kColumnState, StateColumnWidth(grid_->fontMetrics()));
    connect(header, &QHeaderView::sectionClicked, this, &CTaskListDlg::OnHeaderClicked);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, &CTaskListDlg::OnContextMenu);
    connect(grid_, &QAbstractItemView::doubleClicked, this, &CTaskListDlg::OnGridDblClick);
    // Both signals are needed. Ctrl with an arrow key moves the current row and leaves the
    // selection alone, while Ctrl+click on the current row changes the selection only.
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CTaskListDlg::OnGridSelChanged);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CTaskListDlg::OnGridSelChanged);
    connect(saveAsButton_, &QPushButton::clicked, this, &CTaskListDlg::OnSaveTaskList);
    connect(loadFromButton_, &QPushButton::clicked, this, &CTaskListDlg::OnLoadTaskList);
    connect(restoreButton_, &QPushButton::clicked, this, &CTaskListDlg::OnRestoreTasks);
    connect(purgeButton_, &QPushButton::clicked, this, &CTaskListDlg::OnPurgeTasks);

    // Comes last because it fills the model and sets the title and buttons, and its signals should
    // find the grid fully set up.
    ShowCategory(currentCategory_);
}

void CTaskListDlg::BuildContextMenus() {
    auto build = [this](const int* ids, size_t count) {
        auto* menu = new QMenu(this);
        for (size_t i = 0; i < count; ++i) {
            // The action is null for a separator as well as for a command without an action, so
            // the test for 0 below has to come first. A command without an action gets no entry.
            QAction* action = ids[i] != 0 && actionOf_ ? actionOf_(ids[i]) : nullptr;
            if (ids[i] == 0)
                menu->addSeparator();
            else if (action != nullptr)
                menu->addAction(action);
        }
        return menu;
    };
    taskMenu_ = build(kTaskMenuCommands, std::size(kTaskMenuCommands));
    deletedMenu_ = build(kDeletedMenuCommands, std::size(kDeletedMenuCommands));
}

// The position arrives in viewport coordinates, since the grid is a scroll area, so the viewport
// and not the grid maps it to the screen. popup returns at once; the chosen action does its work
// later through its own signal.
void CTaskListDlg::OnContextMenu(const QPoint& position) {
    QMenu* menu = currentCategory_ == kCategoryDeleted     ? deletedMenu_
                  : currentCategory_ >= kCategoryAllActive ? taskMenu_
                                                           : nullptr;
    if (menu != nullptr)
        menu->popup(grid_->viewport()->mapToGlobal(position));
}

void CTaskListDlg::ShowCategory(int category) {
    CBusyCursor busy;
    if (category >= 0)
        currentCategory_ = category;
    // The ids were awaited for the rows shown until now. The loop below gives a row to each task
    // that already belongs, and the others are no longer waited for.
    awaitedRows_.clear();
    model_->RemoveAllRows();
    ShowCategoryHeader(currentCategory_);
    for (const CTaskItemList::ItemPtr& item : host_.List().Items()) {
        if (TaskMatchesCategory(item.get(), currentCategory_))
            model_->AppendRow(*item);
    }
    emit categoryShown(currentCategory_);
    // Resetting the model clears the grid's selection without any selection signal, so
    // OnGridSelChanged does not run and the command states have to be announced here.
    emit commandStateChanged();
}

void CTaskListDlg::ShowCategoryHeader(int category) {
    restoreButton_->hide();
    purgeButton_->hide();
    const QString title = CategoryTitle(category);
    // A category outside the known range has an empty title, and the label then keeps the previous
    // one.
    if (!title.isEmpty())
        title_->setText(title);
    if (category == kCategoryDeleted) {
        // Disabled before they are shown, so that a state left from an earlier command pass does
        // not make them clickable while the rebuilt grid has no current row.
        restoreButton_->setEnabled(false);
        purgeButton_->setEnabled(false);
        restoreButton_->show();
        purgeButton_->show();
    }
}

// `row` matters only for a refill; an append ignores it and goes to the end. A refill can remove
// the row and shift those below it, so a caller that walks several rows must go from the last one
// up.
void CTaskListDlg::FillTaskRow(const CTaskItemList::ItemPtr& item, int row, bool refill) {
    if (!TaskMatchesCategory(item.get(), currentCategory_)) {
        if (refill)
            model_->RemoveRow(row);
        return;
    }
    if (refill)
        model_->RefillRow(row, *item);
    else
        model_->AppendRow(*item);
}

void CTaskListDlg::AddTaskRow(const CTaskItemList::ItemPtr& item) {
    // The category is tested here although FillTaskRow tests it too: if nothing were appended, the
    // code below would select the last row, which belongs to some other task.
    if (!item || !TaskMatchesCategory(item.get(), currentCategory_))
        return;
    FillTaskRow(item, model_->rowCount(), false);
    // With 5 rows before, the new one is row 5 and rowCount() is now 6, so 6 - 1 finds it. It
    // stands at the end even when the grid is sorted.
    const QModelIndex added = model_->index(model_->rowCount() - 1, 0);
    grid_->selectionModel()->setCurrentIndex(
        added, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(added);
    emit commandStateChanged();
}

// Does nothing for a task without a row, so it never adds one. A task that has gone from the
// host's list loses its row here.
void CTaskListDlg::RefillTaskRow(int32_t id) {
    const int row = model_->RowOfTask(id);
    if (row < 0)
        return;
    const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(id);
    if (item)
        FillTaskRow(item, row, true);
    else
        model_->RemoveRow(row);
}

void CTaskListDlg::RefreshTaskRow(const CTaskItemList::ItemPtr& item) {
    if (!item)
        return;
    RefillTaskRow(item->TaskId());
    emit commandStateChanged();
}

void CTaskListDlg::UncountItem(const CTaskItemList::ItemPtr& item) {
    // RowOfTask gives -1 for a task without a row, and UncountRow ignores that.
    if (item)
        model_->UncountRow(model_->RowOfTask(item->TaskId()));
}

int32_t CTaskListDlg::GetSelectedTaskId() const {
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() ? model_->TaskIdAt(current.row()) : -1;
}

const CTaskRowCounters& CTaskListDlg::Counters() const {
    return model_->Counters();
}

// Common path of the commands by id and on rows. An unknown id gives 0, the same as a command that
// changed nothing. The id is put into awaitedRows_ whatever the command returned, and before
// ShowTaskRow, because that appends only awaited tasks. It emits no commandStateChanged of its
// own: the methods by id do so after one command, RunOnRows once after the whole batch.
int CTaskListDlg::RunTaskCommand(int32_t id, TaskCommand command) {
    const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(id);
    if (!item)
        return 0;
    int rc = 0;
    switch (command) {
        case TaskCommand::kStart:
            rc = host_.StartTask(item, 0);
            break;
        case TaskCommand::kRunNow:
            rc = host_.RunTaskNow(item);
            break;
        case TaskCommand::kStop:
            rc = host_.StopTask(item);
            break;
    }
    // A task started while the category shows no row of it (one stopped for an edit in
    // Waiting Tasks) gets its row once it belongs to the category: its worker marks it
    // waiting a moment later, the service when its status table says so.
    if (command != TaskCommand::kStop && model_->RowOfTask(id) < 0)
        awaitedRows_.insert(id);
    // A stop waits with the windows drawing, so the row may have been filled (or have left)
    // meanwhile: it is found again by its task.
    if (rc != 0)
        ShowTaskRow(item);
    return rc;
}

// `item` must not be null. A task that has a row goes through RefillTaskRow, which may also remove
// it; a task without one is appended only if it is both awaited and in the category now.
void CTaskListDlg::ShowTaskRow(const CTaskItemList::ItemPtr& item) {
    const int32_t id = item->TaskId();
    if (model_->RowOfTask(id) >= 0) {
        RefillTaskRow(id);
    } else if (awaitedRows_.count(id) != 0 && TaskMatchesCategory(item.get(), currentCategory_)) {
        model_->AppendRow(*item);
        // The wait ends with this row. If the task leaves the category later, a status change
        // alone does not bring it back.
        awaitedRows_.erase(id);
    }
}

int CTaskListDlg::StartTaskById(int32_t id) {
    const int rc = RunTaskCommand(id, TaskCommand::kStart);
    emit commandStateChanged();
    return rc;
}

int CTaskListDlg::RunTaskNowById(int32_t id) {
    const int rc = RunTaskCommand(id, TaskCommand::kRunNow);
    emit commandStateChanged();
    return rc;
}

int CTaskListDlg::StopTaskById(int32_t id) {
    const int rc = RunTaskCommand(id, TaskCommand::kStop);
    emit commandStateChanged();
    return rc;
}

// Returns ids and not row numbers, because a command may remove rows and shift the rest while an
// id still finds its task. The order in which selectedRows lists rows is not defined, hence the
// sort: selected rows 1 and 4 give the id of row 4, then that of row 1.
std::vector<int32_t> CTaskListDlg::RowTaskIds(bool all) const {
    QList<int> rows;
    if (all) {
        for (int row = 0; row < model_->rowCount(); ++row)
            rows.append(row);
    } else {
        for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
            rows.append(index.row());
    }
    SortGridRowsDescending(rows);
    std::vector<int32_t> ids;
    for (int row : rows)
        ids.push_back(model_->TaskIdAt(row));
    return ids;
}

// Starting by schedule never asks, and neither does stopping a task that only waits or running one
// that runs already. The run state is read once, before the question opens, and is not read again
// after the answer.
bool CTaskListDlg::ConfirmTaskCommand(const CTaskListItem& item, TaskCommand command) {
    const bool running = item.RunState.load() == kTaskRunning;
    if (command == TaskCommand::kStop && running)
        return AskUser(this, StopQuestion(item.GetTask().Name), kMbYesNo | kMbIconQuestion) ==
               kIdYes;
    if (command == TaskCommand::kRunNow && !running)
        return AskUser(this, RunQuestion(item.GetTask().Name), kMbYesNo | kMbIconQuestion) ==
               kIdYes;
    return true;
}

void CTaskListDlg::RunOnRows(bool all, TaskCommand command) {
    // The ids are collected once, before the first command, so rows added during the loop are not
    // touched.
    for (int32_t id : RowTaskIds(all)) {
        // A stop before this one waited with the windows drawing: a row that left meanwhile
        // is no longer the user's choice.
        if (model_->RowOfTask(id) < 0)
            continue;
        const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(id);
        // `all` is tested first, so a command on the whole category skips the question.
        // RunTaskCommand looks the task up by id again, so one that went away while the question
        // was open simply gives 0.
        if (item && (all || ConfirmTaskCommand(*item, command)))
            RunTaskCommand(id, command);
    }
    emit commandStateChanged();
}

void CTaskListDlg::StartSelectedTasks() {
    RunOnRows(false, TaskCommand::kStart);
}

void CTaskListDlg::StopSelectedTasks() {
    RunOnRows(false, TaskCommand::kStop);
}

void CTaskListDlg::RunSelectedTasks() {
    RunOnRows(false, TaskCommand::kRunNow);
}

// Like the two methods below, works on the rows in the grid and not on the host's list: tasks
// outside the shown category are left alone.
void CTaskListDlg::StartCategoryTasks() {
    RunOnRows(true, TaskCommand::kStart);
}

void CTaskListDlg::StopCategoryTasks() {
    RunOnRows(true, TaskCommand::kStop);
}

void CTaskListDlg::RunCategoryTasks() {
    RunOnRows(true, TaskCommand::kRunNow);
}

// Works in two steps: it first gathers facts about the selection, the counters and the category,
// then maps them to command states. Without a current row the four selection flags stay false,
// even if rows are selected.
void CTaskListDlg::OnUpdateCommandUI(CCmdUIList& commands) {
    const QModelIndex current = grid_->currentIndex();
    const QModelIndexList selected = grid_->selectionModel()->selectedRows();
    bool stoppedSelected = false;
    bool activeSelected = false;
    bool idleSelected = false;
    bool scheduledSelected = false;
    if (current.isValid()) {
        for (const QModelIndex& index : selected) {
            const CTaskItemList::ItemPtr item =
                host_.List().FindTaskItem(model_->TaskIdAt(index.row()));
            if (!item)
                continue;
            const int32_t state = item->RunState.load();
            if (state != kTaskWaiting && state != kTaskStopped && state != kTaskRunning) {
                stoppedSelected = activeSelected = idleSelected = scheduledSelected = false;
                continue;
            }
            // A waiting task is both active and idle, since it can be stopped as well as run at
            // once. A running task is only active and a stopped one only idle.
            stoppedSelected |= state == kTaskStopped;
            activeSelected |= state == kTaskWaiting || state == kTaskRunning;
            idleSelected |= state == kTaskWaiting || state == kTaskStopped;
            scheduledSelected |=
                item->WithTask([](const CTaskRecord& t) { return t.UseScheduler == 1; });
            if (stoppedSelected && activeSelected && idleSelected && scheduledSelected)
                break;
        }
    }
    // Editing, logs and history deal with a single task, so they need exactly one selected row.
    // History also needs that task to be of type kTaskBackupToFiles.
    const bool oneSelected = selected.size() == 1;
    bool historyAllowed = false;
    if (oneSelected) {
        const CTaskItemList::ItemPtr item =
            host_.List().FindTaskItem(model_->TaskIdAt(selected.front().row()));
        historyAllowed = item && item->WithTask([](const CTaskRecord& t) {
            return t.Type == kTaskBackupToFiles;
        });
    }
    const CTaskRowCounters& counters = model_->Counters();
    const bool hasRows = model_->rowCount() > 0;
    const bool notDeleted = currentCategory_ != kCategoryDeleted;
    const bool hasCurrent = current.isValid();
    const bool tasksExist = host_.List().Count() > 0;

    // The category is not tested for these two, because ShowCategoryHeader hides them everywhere
    // but in Deleted Tasks.
    restoreButton_->setEnabled(hasCurrent);
    purgeButton_->setEnabled(hasCurrent);
    saveAsButton_->setEnabled(tasksExist);

    for (CCmdUI& command : commands) {
        switch (command.id) {
            case kIdNewTask:
            case kIdLoadTaskList:
                command.Enable(true);
                break;
            case kIdSaveTaskList:
                command.Enable(tasksExist);
                break;
            case kIdEditTask:
            case kIdTaskLogs:
                command.Enable(oneSelected && notDeleted);
                break;
            case kIdRemoveTasks:
                command.Enable(hasCurrent && notDeleted);
                break;
            case kIdRemoveCategoryTasks:
                command.Enable(hasRows && notDeleted);
                break;
            case kIdBackupHistory:
                command.Enable(historyAllowed && notDeleted);
                break;
            case kIdStartTasks:
                command.Enable(stoppedSelected && scheduledSelected && notDeleted);
                break;
            case kIdStopTasks:
                command.Enable(activeSelected && notDeleted);
                break;
            case kIdRunTasks:
                command.Enable(idleSelected && notDeleted);
                break;
            // The category commands ignore the selection and go by the counters of the rows shown.
            // With 3 stopped tasks and none of them scheduled, scheduledIdle is 0 and starting the
            // category stays disabled, while running it is enabled.
            case kIdStartCategoryTasks:
                command.Enable(counters.stopped >= 1 && counters.scheduledIdle >= 1 && notDeleted);
                break;
            case kIdStopCategoryTasks:
                command.Enable((counters.running > 0 || counters.waiting > 0) && notDeleted);
                break;
            case kIdRunCategoryTasks:
                command.Enable((counters.stopped > 0 || counters.waiting > 0) && notDeleted);
                break;
            case kIdRestoreTasks:
            case kIdPurgeTasks:
                command.Enable(hasCurrent && currentCategory_ == kCategoryDeleted);
                break;
            default:
                break;
        }
    }
}

// Looks at the rows already here and at awaitedRows_, not at the host's whole list. A task that
// comes to match the category by itself therefore gets no row here.
void CTaskListDlg::OnStatusChanged() {
    // From the last row up, so that a row that leaves moves none still to come.
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(model_->TaskIdAt(row));
        if (item)
            FillTaskRow(item, row, true);
        else
            model_->RemoveRow(row);
    }
    // Loops over a copy, because ShowTaskRow and the erase below take ids out of awaitedRows_,
    // which would invalidate the iterator of a loop over the set itself. An id whose task is gone
    // is dropped; one that does not match yet stays for the next change.
    for (const int32_t id : std::set<int32_t>(awaitedRows_)) {
        if (const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(id))
            ShowTaskRow(item);
        else
            awaitedRows_.erase(id);
    }
    emit commandStateChanged();
}

void CTaskListDlg::OnLogsChanged(const std::vector<CLogRecord>& records) {
    // Records of other types are passed over; error records go out one signal each, in the order
    // received.
    for (const CLogRecord& record : records) {
        if (record.LogType == kLogError)
            emit reportAdded(record);
    }
}

void CTaskListDlg::OnRunStarted(int32_t taskId, int32_t logKey) {
    (void)logKey;
    emit runStarted(taskId);
}

// One click can change both the selection and the current row, so this may run twice and
// taskSelected may repeat the same id. Receivers must cope with that.
void CTaskListDlg::OnGridSelChanged() {
    emit taskSelected(GetSelectedTaskId());
    emit commandStateChanged();
}

// Relies on the enabled state of the edit action, which OnUpdateCommandUI grants only for one
// selected row outside Deleted Tasks. Elsewhere a double click does nothing.
void CTaskListDlg::OnGridDblClick() {
    QAction* edit = actionOf_ ? actionOf_(kIdEditTask) : nullptr;
    if (edit != nullptr && edit->isEnabled())
        edit->trigger();
}

void CTaskListDlg::OnHeaderClicked(int column) {
    // Compares with the old sortColumn_, so it must run before the next line. The first click on
    // column 3 sorts ascending, a second one descending, and a click on column 4 then starts
    // ascending again.
    sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
    sortColumn_ = column;
    grid_->Sort(column, sortAscending_);
    emit commandStateChanged();
}
