/*
 * Lists the runs of one task beside a grid with the records of the chosen run, and exports or
 * deletes logs. A list row and a position in the task's log index are the same number, and
 * current_ holds it, or -1 for no log. Each method that changes the index must therefore change
 * the list and current_ to match. Changes made by code block the list's signals and call
 * ShowRunLog themselves; a selection by the user reaches it through currentRowChanged.
 */
#include "app/dialogs/TaskLogsDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/BusyCursor.h"
#include "app/LocalClock.h"
#include "app/panes/FileChoices.h"
#include "app/panes/RunLogHousekeeping.h"
#include "app/panes/TaskLogsBarDlg.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/DisplayTime.h"
#include "model/TaskItemList.h"
#include "model/TimeHelpers.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiServices.h"

namespace {

constexpr int kLogListMinWidth = 190;

constexpr char kDeleteQuestion[] =
    "Do you want to delete the selected task log?\n\nThe deleted task log can not be restored.";
constexpr char kDeleteAllQuestion[] =
    "Do you want to delete all the task logs?\n\nThe deleted task logs can not be restored.";

// Run_Time keeps the low 32 bits of the time; the nearest time to now with them is meant.
int64_t RunTimeOf(const CLogFileItem& item) {
    return RunTimeNear(item.Run_Time, GetCurrentLocalTime64());
}

}  // namespace

CTaskLogsDlg::CTaskLogsDlg(int32_t taskId, QWidget* parent)
    : CTaskInfoDialog(kTemplateId, taskId, kHeaderTextId, parent) {
    // Called from this constructor because virtual calls made while a base constructor runs would
    // not reach the overrides of this class.
    EnsureInitialized();
}

void CTaskLogsDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    BuildHeader(layout);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(11, 11, 11, 0);

    auto* logs = MakeControl<QGroupBox>(this, kIdLogsGroup);
    auto* logsLayout = new QVBoxLayout(logs);
    list_ = MakeControl<QListWidget>(logs, kIdLogList);
    list_->setProperty(kNoUiTextProperty, true);
    list_->setMinimumWidth(kLogListMinWidth);
    logsLayout->addWidget(list_, 1);
    auto* logButtons = new QHBoxLayout;
    logButtons->addWidget(MakeControl<QPushButton>(logs, kIdDelete));
    logButtons->addWidget(MakeControl<QPushButton>(logs, kIdDeleteAll));
    logsLayout->addLayout(logButtons);
    body->addWidget(logs);

    auto* description = MakeControl<QGroupBox>(this, kIdDescriptionGroup);
    auto* descriptionLayout = new QVBoxLayout(description);
    // BuildHeader made the grid a child of the dialog; it moves into the group box whose layout is
    // to hold it.
    Grid()->setParent(description);
    Grid()->setMinimumSize(488, 269);
    descriptionLayout->addWidget(Grid(), 1);
    auto* gridButtons = new QHBoxLayout;
    gridButtons->addStretch(1);
    gridButtons->addWidget(MakeControl<QPushButton>(description, kIdExport));
    gridButtons->addWidget(MakeControl<QPushButton>(description, kIdRefresh));
    descriptionLayout->addLayout(gridButtons);
    body->addWidget(description, 1);

    layout->addLayout(body, 1);
    BuildButtons(layout);
}

int32_t CTaskLogsDlg::LogKey() const {
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(TaskId());
    // The item is looked up at each call, as the task may have left the list while the dialog is
    // open; -1 then stands for no key.
    return item ? item->LogKey.load() : -1;
}

void CTaskLogsDlg::OnInitDialog() {
    CTaskInfoDialog::OnInitDialog();
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(TaskId());
    // Without a task the list stays empty, current_ stays -1 and the selection handler is not
    // connected.
    if (TaskId() < 0 || !item)
        return;
    setWindowTitle(QStringLiteral("Task Logs - ") + QString::fromStdString(item->GetTask().Name));
    list_->setIconSize(QSize(16, 16));
    SetUpGrid({50, 172, 245});
    Grid()->setSelectionMode(QAbstractItemView::SingleSelection);
    FillList();
    // Connected after FillList, so filling the list cannot set off the loading of a log.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) {
            SelectCurrent();  // an item always stays selected
            return;
        }
        // Choosing the shown log again does not read its file a second time.
        if (row == current_)
            return;
        CBusyCursor busy;
        current_ = row;
        ShowRunLog(row);
    });
    current_ = list_->count() > 0 ? 0 : -1;
    SelectCurrent();
    // SelectCurrent blocks the signal that would load the records, so they are loaded here
    // explicitly.
    ShowRunLog(current_);
}

void CTaskLogsDlg::OnCommand(int id) {
    switch (id) {
        case kIdDelete:
            OnDelete();
            break;
        case kIdDeleteAll:
            OnDeleteAll();
            break;
        case kIdExport:
            OnExport();
            break;
        case kIdRefresh:
            OnRefresh();
            break;
        default:
            CTaskInfoDialog::OnCommand(id);
            break;
    }
}

// Appends one row per index entry and does not clear the list first; OnRefresh does that before
// calling.
void CTaskLogsDlg::FillList() {
    const int count = CountLogFileItems(TaskId());
    for (int i = 0; i < count; ++i) {
        CLogFileItem item;
        // Stops at the first entry that cannot be read. Skipping it would put the later rows one
        // position off from their index entries, and a delete or export would then take the wrong
        // log.
        if (ReadLogFileItem(TaskId(), item, i) != 0)
            break;
        std::string text;
        FormatDisplayTime(text, RunTimeOf(item));
        list_->addItem(new QListWidgetItem(AppImage(kAppImageLog), QString::fromStdString(text)));
    }
    // Wide enough for its times in every date format, with room for a scroll bar.
    const int wanted = list_->sizeHintForColumn(0) + 2 * list_->frameWidth() +
                       list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    // With a frame of 1 and a scroll bar of 16, a text width of 200 gives 200 + 2 + 16 = 218. A
    // text width of 150 gives 168, so the minimum of 190 holds.
    list_->setMinimumWidth(std::max(kLogListMinWidth, wanted));
}

void CTaskLogsDlg::SelectCurrent() {
    if (current_ < 0 || current_ >= list_->count())
        return;
    // Keeps the handler from running again for a row that current_ already names; it also calls
    // this method when the selection is lost.
    const QSignalBlocker block(list_);
    list_->setCurrentRow(current_);
    list_->setFocus();
}

void CTaskLogsDlg::ShowRunLog(int index) {
    QStandardItemModel* model = Grid()->StandardModel();
    // The old rows go first, so an index below 0 or a log that cannot be read leaves an empty grid
    // instead of the records of another run.
    model->removeRows(0, model->rowCount());
    CLogFileItem item;
    std::vector<CLogRecord> records;
    if (index >= 0 && CountLogFileItems(TaskId()) > 0 &&
        ReadLogFileItem(TaskId(), item, index) == 0)
        LoadRunLog(records, item.Tail_Path);
    int number = 1;
    for (const CLogRecord& record : records)
        model->appendRow(MakeRunLogRow(record, number++));
    Grid()->FitColumnToContents(kRunLogTimeColumn);
    Grid()->RefreshRows();
}

void CTaskLogsDlg::OnRefresh() {
    CBusyCursor busy;
    list_->setUpdatesEnabled(false);
    current_ = 0;
    {
        // Clearing the list would otherwise report row -1 to the handler.
        const QSignalBlocker block(list_);
        list_->clear();
    }
    ShowRunLog(-1);
    FillList();
    if (list_->count() > 0) {
        SelectCurrent();
        ShowRunLog(0);
    } else {
        // The grid was already emptied by ShowRunLog(-1), so only the position is left to reset.
        current_ = -1;
    }
    list_->setUpdatesEnabled(true);
}

void CTaskLogsDlg::OnDelete() {
    if (current_ < 0 || AppMessageBox(this, QString::fromLatin1(kDeleteQuestion),
                                      kMbYesNo | kMbIconQuestion) != kIdYes)
        return;
    CBusyCursor busy;
    const int32_t key = LogKey();
    if (FindLogIndexByKey(key) < 0)
        return;
    CLogFileItem item;
    // The item is read before anything is removed, since it holds the path of the file to delete.
    if (ReadLogFileItem(TaskId(), item, current_) != 0)
        return;
    DeleteRunLogFile(item.Tail_Path);
    RemoveLogFileItemAt(TaskId(), current_);
    // The entries run oldest first, so removing position 0 alone changes the oldest time. It is
    // taken from the new first entry, or set to 0 when none can be read.
    if (current_ == 0) {
        g_LogIndexTable.WithEntry(key, [](CLogIndexEntry& entry) {
            CLogFileItem first;
            entry.OldestRunTime = ReadFirstLogFile(entry, first) == 0 ? RunTimeOf(first) : 0;
        });
    }
    {
        const QSignalBlocker block(list_);
        // takeItem hands the row over to the caller, who must delete it. Unblocked, the list would
        // pick another current row and call the handler while current_ still holds the old
        // position.
        delete list_->takeItem(current_);
    }
    const int count = CountLogFileItems(TaskId());
    if (count > 0) {
        // current_ now names the log that followed the deleted one. Only after deleting the last
        // must it step back: of three logs, deleting position 2 leaves a count of 2, so current_
        // becomes 1.
        if (current_ == count)
            current_ = count - 1;
        SelectCurrent();
    } else {
        current_ = -1;
        g_LogIndexTable.WithEntry(key, [](CLogIndexEntry& entry) { entry.OldestRunTime = 0; });
    }
    ShowRunLog(current_);
}

void CTaskLogsDlg::OnDeleteAll() {
    if (AppMessageBox(this, QString::fromLatin1(kDeleteAllQuestion), kMbYesNo | kMbIconQuestion) !=
        kIdYes)
        return;
    const int32_t key = LogKey();
    if (FindLogIndexByKey(key) < 0)
        return;
    CBusyCursor busy;
    const int count = CountLogFileItems(TaskId());
    std::vector<int> positions;
    for (int i = 0; i < count; ++i) {
        CLogFileItem item;
        // The files go while the index can still name them. An entry that cannot be read is passed
        // over here, but its position is still among those removed below.
        if (ReadLogFileItem(TaskId(), item, i) == 0)
            DeleteRunLogFile(item.Tail_Path);
    }
    // Highest position first, 2, 1, 0 for three logs: taking out a later entry does not move the
    // earlier ones.
    for (int i = count - 1; i >= 0; --i)
        positions.push_back(i);
    RemoveLogFileItems(TaskId(), positions);
    current_ = -1;
    g_LogIndexTable.WithEntry(key, [](CLogIndexEntry& entry) { entry.OldestRunTime = 0; });
    {
        // With the signals on, clearing would call the handler with row -1.
        const QSignalBlocker block(list_);
        list_->setUpdatesEnabled(false);
        list_->clear();
        list_->setUpdatesEnabled(true);
    }
    ShowRunLog(-1);
}

void CTaskLogsDlg::OnExport() {
    if (current_ < 0)
        return;
    CLogFileItem item;
    // Read before the file dialog opens, because the suggested name needs the run time and the
    // export needs the path.
    if (ReadLogFileItem(TaskId(), item, current_) != 0)
        return;
    std::string name;
    if (const CTaskItemList::ItemPtr task = g_TaskItemList.FindTaskItem(TaskId()))
        name = task->GetTask().Name;
    // Hyphens separate the time parts because Windows does not allow colons in file names.
    const std::string stamp = FormatTime("%Y-%m-%d_%H-%M-%S", RunTimeOf(item));
    const QString chosen =
        ChooseSaveFile(nullptr,
                       QStringLiteral("Log of %1-%2.txt")
                           .arg(QString::fromStdString(name), QString::fromStdString(stamp)),
                       QString(), QStringLiteral("Text Files (*.txt)"));
    // An empty path means no file was chosen, and nothing is written.
    if (chosen.isEmpty())
        return;
    CBusyCursor busy;
    ExportRunLog(item.Tail_Path, chosen.toStdString());
}
