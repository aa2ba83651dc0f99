/*
 * Shows the records of one task's current run as grid rows and keeps them level with the log.
 * Selecting a task, the start of its run and the refresh button lead to FillLog, which rebuilds
 * the grid and starts the timer; each tick then compares the task's entry in g_LogIndexTable with
 * the grid and appends what is new. The row count doubles as the position reached in the record
 * list, so rows must be added in record order and none left out. The remembered run-log name tells
 * a new run from a longer one.
 */
#include "app/panes/TaskLogsBarDlg.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTimerEvent>

#include "app/BusyCursor.h"
#include "app/panes/ErrorReportBarDlg.h"
#include "datafiles/LogIndexTable.h"
#include "model/DisplayTime.h"
#include "model/TaskItemList.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/PngButton.h"
#include "uikit/UiResources.h"

// The items are allocated here and owned by nobody until the caller puts the row into a model, as
// appendRow does. The first cell carries the record's LogID besides the number shown.
QList<QStandardItem*> MakeRunLogRow(const CLogRecord& record, int number) {
    std::string time;
    FormatDisplayTime(time, record.Date);
    const bool error = record.LogType == kLogError;
    auto* first = new QStandardItem(AppImage(error ? kAppImageError : kAppImageInfo),
                                    QString::number(number));
    first->setData(record.LogID, kGridRowDataRole);
    QList<QStandardItem*> row{first, new QStandardItem(QString::fromStdString(time)),
                              new QStandardItem(QString::fromStdString(record.LogInformation))};
    if (error) {
        for (QStandardItem* cell : row)
            cell->setBackground(ColorFromColorRef(kErrorRowColor));
    }
    return row;
}

CTaskLogsBarDlg::CTaskLogsBarDlg(QWidget* parent) : CMainWndDialog(kTemplateId, parent) {
    EnsureInitialized();
}

void CTaskLogsBarDlg::buildUi() {
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
    logsButton_ = MakeControl<CTavoPngButton>(this, kIdLogs);
    refreshButton_ = MakeControl<CTavoPngButton>(this, kIdRefresh);
    PlacePaneButtons({logsButton_, refreshButton_});
}

void CTaskLogsBarDlg::OnInitDialog() {
    CMainWndDialog::OnInitDialog();
    SetUpPaneButton(logsButton_, kButtonLogs);
    SetUpPaneButton(refreshButton_, kButtonRefresh);
    connect(logsButton_, &QPushButton::clicked, this, &CTaskLogsBarDlg::OnLogsButton);
    connect(refreshButton_, &QPushButton::clicked, this, &CTaskLogsBarDlg::OnRefresh);

    SetUpReadOnlyGrid(grid_, {60, 200, 600}, false);
}

void CTaskLogsBarDlg::resizeEvent(QResizeEvent* event) {
    CMainWndDialog::resizeEvent(event);
    PlacePaneGrid(grid_, event->size());
}

// Numbers run on from firstNumber: a full fill passes 1, a tick passes the shown row count plus 1.
void CTaskLogsBarDlg::AppendRows(const std::vector<CLogRecord>& records, int firstNumber) {
    QStandardItemModel* model = grid_->StandardModel();
    int number = firstNumber;
    for (const CLogRecord& record : records)
        model->appendRow(MakeRunLogRow(record, number++));
    grid_->FitColumnToContents(kRunLogTimeColumn);
}

// The timer is stopped first and started again only at the end. With no task selected, the task
// gone or no log entry for it, the grid stays empty and the timer off until a selection, a run
// start or a refresh calls this again.
void CTaskLogsBarDlg::FillLog() {
    timer_.stop();
    QStandardItemModel* model = grid_->StandardModel();
    model->removeRows(0, model->rowCount());
    runLogName_.clear();
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(selectedTask_);
    if (selectedTask_ < 0 || !item)
        return;
    std::vector<CLogRecord> records;
    // Records and run-log name are taken in one access, so they belong to the same run. The grid
    // is filled after the access ends, which keeps the slow part away from the log writers.
    if (!g_LogIndexTable.WithEntry(item->LogKey.load(), [&](const CLogIndexEntry& entry) {
            records = entry.Records;
            runLogName_ = entry.RunLogName;
        }))
        return;
    AppendRows(records, 1);
    grid_->RefreshRows();
    if (model->rowCount() > 0) {
        const QModelIndex last = model->index(model->rowCount() - 1, 0);
        grid_->setCurrentIndex(last);
        grid_->scrollTo(last);
    }
    // Also reached with no records yet, so the first ones of a fresh run appear by a tick.
    timer_.start(kTimerPeriodMs, this);
}

void CTaskLogsBarDlg::OnTimerTick() {
    // Stopping now and starting at the end makes the period count from the end of the work, so
    // slow ticks do not pile up.
    timer_.stop();
    if (selectedTask_ < 0)
        return;
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(selectedTask_);
    QStandardItemModel* model = grid_->StandardModel();
    const size_t shown = size_t(model->rowCount());
    std::vector<CLogRecord> added;
    bool newRun = false;
    bool shrank = false;
    const bool found =
        item && g_LogIndexTable.WithEntry(item->LogKey.load(), [&](const CLogIndexEntry& entry) {
            newRun = entry.RunLogName != runLogName_;
            // Fewer records than rows means the rows no longer match, and begin() + shown would
            // run past the end. Otherwise, with 40 rows and 43 records, the records at 40 to 42
            // are copied and numbered 41 to 43.
            shrank = entry.Records.size() < shown;
            if (!newRun && !shrank)
                added.assign(entry.Records.begin() + long(shown), entry.Records.end());
        });
    // Unlike FillLog, a missing task or entry keeps the rows on screen and tries again at the next
    // tick.
    if (!found) {
        timer_.start(kTimerPeriodMs, this);
        return;
    }
    if (newRun || shrank) {
        FillLog();
        return;
    }
    if (!added.empty()) {
        // Read before the append, which moves the last row. In an empty grid both sides are -1, so
        // the view follows from the first record on.
        const bool follow = grid_->currentIndex().row() == model->rowCount() - 1;
        AppendRows(added, int(shown) + 1);
        grid_->RefreshRows();
        if (follow) {
            const QModelIndex last = model->index(model->rowCount() - 1, 0);
            grid_->setCurrentIndex(last);
            grid_->scrollTo(last);
        }
    }
    timer_.start(kTimerPeriodMs, this);
}

void CTaskLogsBarDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId())
        OnTimerTick();
    else
        CMainWndDialog::timerEvent(event);
}

// Negative IDs all become -1. The timer may still be running then; its next tick stops it and
// returns.
void CTaskLogsBarDlg::OnTaskSelected(int32_t taskId) {
    selectedTask_ = taskId < 0 ? -1 : taskId;
    if (selectedTask_ >= 0) {
        FillLog();
        return;
    }
    QStandardItemModel* model = grid_->StandardModel();
    model->removeRows(0, model->rowCount());
    grid_->RefreshRows();
}

void CTaskLogsBarDlg::OnRunStarted(int32_t taskId) {
    // Without the first test, -1 would match the -1 that stands for no selection.
    if (taskId >= 0 && taskId == selectedTask_)
        FillLog();
}

void CTaskLogsBarDlg::OnLogsButton() {
    if (selectedTask_ >= 0 && openTaskLogs_)
        openTaskLogs_(selectedTask_);
}

void CTaskLogsBarDlg::OnRefresh() {
    if (selectedTask_ >= 0) {
        CBusyCursor busy;
        FillLog();
        grid_->setFocus();
    } else {
        timer_.stop();
    }
}
