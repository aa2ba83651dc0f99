/*
 * Keeps the grid and shown_ in step and supplies the layout helpers that other panes use too.
 * FillReports rebuilds both from a snapshot of g_ErrorReports, and AddReport puts one record in
 * front of both. Deletion and the double click then find their records through ReportAt, not in
 * the live list, while the export passes on only a path. The panes given to SetPanes serve the
 * double click alone, which leads from a report to its task.
 */
#include "app/panes/ErrorReportBarDlg.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QStandardItemModel>

#include "app/BusyCursor.h"
#include "app/panes/FileChoices.h"
#include "app/panes/TaskCategoriesDlg.h"
#include "app/panes/TaskListDlg.h"
#include "app/panes/TaskListModel.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReportRemoval.h"
#include "datafiles/ErrorReports.h"
#include "model/DisplayTime.h"
#include "model/TaskItemList.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/PngButton.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"

namespace {

constexpr int kTimeColumn = 1;
constexpr int kButtonSide = 24;
constexpr int kButtonColumn = 32;

constexpr char kDeleteQuestion[] =
    "Do you want to delete the selected error report(s)?\n\n"
    "The deleted error report(s) can not be restored.";

QString TaskName(int32_t taskId) {
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(taskId);
    // A report may outlive its task when it was still queued at the task's purge.
    return item ? QString::fromStdString(item->GetTask().Name) : QString();
}

}  // namespace

void SetUpReadOnlyGrid(CTavoGridCtrl* grid, std::initializer_list<int> widths, bool multiSelect) {
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    grid->horizontalHeader()->setSectionsClickable(false);
    // The model must have its columns before this call, since only those counted here get a width.
    // Widths of 160 and 200 on three columns give 160, 200 and 100.
    const int columns = grid->StandardModel()->columnCount();
    auto width = widths.begin();
    for (int column = 0; column < columns; ++column)
        grid->setColumnWidth(column, width != widths.end() ? *width++ : 100);
    // The last column, the messages in the panes, takes whatever width is left.
    grid->horizontalHeader()->setStretchLastSection(true);
}

void SetUpPaneButton(CTavoPngButton* button, const char* image) {
    // The tool tip takes the text before the next line empties it, so this function is meant to
    // run once per button: a second run would copy the empty text.
    button->setToolTip(button->text());
    button->setText(QString());
    button->SetPngImage(QSize(kButtonSide, kButtonSide), QString::fromLatin1(image));
}

void PlacePaneGrid(QWidget* grid, QSize pane) {
    // The grid pointer is null until buildUi has run, and resizeEvent passes it on unchecked.
    if (grid == nullptr)
        return;
    // A pane no wider than the button column gets a grid 2 pixels wide instead of a width of zero
    // or less: 200 gives 170, 33 gives 3 and 32 gives 2.
    const int width = pane.width() > kButtonColumn ? pane.width() - 30 : 2;
    grid->setGeometry(kButtonColumn, -3, width, pane.height() + 4);
}

void PlacePaneButtons(std::initializer_list<QWidget*> buttons) {
    // The buttons start at 4, 34, 64 and so on: 24 pixels of button and a gap of 6.
    int top = 4;
    for (QWidget* button : buttons) {
        button->setGeometry(4, top, kButtonSide, kButtonSide);
        top += kButtonSide + 6;
    }
}

CErrorReportBarDlg::CErrorReportBarDlg(QWidget* parent) : CMainWndDialog(kTemplateId, parent) {
    // Called here because virtual calls made from a base constructor would not yet reach this
    // class's buildUi and OnInitDialog. By the same rule, a derived class's FillReports is not the
    // one that runs during this call.
    EnsureInitialized();
}

void CErrorReportBarDlg::SetPanes(CTaskCategoriesDlg* categories, CTaskListDlg* taskList) {
    categories_ = categories;
    taskList_ = taskList;
}

void CErrorReportBarDlg::buildUi() {
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
    exportButton_ = MakeControl<CTavoPngButton>(this, kIdExport);
    deleteButton_ = MakeControl<CTavoPngButton>(this, kIdDelete);
    PlacePaneButtons({exportButton_, deleteButton_});
}

void CErrorReportBarDlg::OnInitDialog() {
    CMainWndDialog::OnInitDialog();
    SetUpPaneButton(exportButton_, kButtonExport);
    SetUpPaneButton(deleteButton_, kButtonDelete);
    connect(exportButton_, &QPushButton::clicked, this, &CErrorReportBarDlg::OnExportReports);
    connect(deleteButton_, &QPushButton::clicked, this, &CErrorReportBarDlg::OnDeleteReports);

    // The widths follow the order of MakeRow: task name, time, message. kTimeColumn is an index
    // into the same order, so the three must change together.
    SetUpReadOnlyGrid(grid_, {160, 200, 600}, true);
    grid_->horizontalHeader()->setVisible(true);
    connect(grid_, &QAbstractItemView::doubleClicked, this, &CErrorReportBarDlg::OnReportDblClick);
    FillReports();
}

void CErrorReportBarDlg::resizeEvent(QResizeEvent* event) {
    CMainWndDialog::resizeEvent(event);
    PlacePaneGrid(grid_, event->size());
}

QList<QStandardItem*> CErrorReportBarDlg::MakeRow(const CLogRecord& record) const {
    std::string time;
    FormatDisplayTime(time, record.Date);
    auto* name = new QStandardItem(AppImage(kAppImageError), TaskName(record.CurrentTaskID));
    // Only the item of the first column carries the LogID.
    name->setData(record.LogID, kGridRowDataRole);
    return {name, new QStandardItem(QString::fromStdString(time)),
            new QStandardItem(QString::fromStdString(record.LogInformation))};
}

// The pointer leads into shown_ and holds only until FillReports or AddReport changes that vector.
// A row of -1, as an invalid index has, gives null.
const CLogRecord* CErrorReportBarDlg::ReportAt(int row) const {
    return row >= 0 && row < int(shown_.size()) ? &shown_[size_t(row)] : nullptr;
}

void CErrorReportBarDlg::FillReports() {
    CBusyCursor busy;
    QStandardItemModel* model = grid_->StandardModel();
    model->removeRows(0, model->rowCount());
    // The rows are made from this copy, so a report that arrives during the loop cannot shift the
    // rows against shown_.
    shown_ = g_ErrorReports.Snapshot();
    for (const CLogRecord& record : shown_)
        model->appendRow(MakeRow(record));
    grid_->FitColumnToContents(kTimeColumn);
    grid_->RefreshRows();
}

void CErrorReportBarDlg::AddReport(const CLogRecord& record) {
    // The record itself goes on top: the list takes every error record of a notification
    // before the first is announced, so its front entry is the newest of them all each time.
    shown_.insert(shown_.begin(), record);
    grid_->StandardModel()->insertRow(0, MakeRow(record));
    grid_->FitColumnToContents(kTimeColumn);
    grid_->RefreshRows();
}

void CErrorReportBarDlg::OnDeleteReports() {
    QModelIndexList rows = grid_->selectionModel()->selectedRows();
    if (g_ErrorReports.Size() == 0 || rows.isEmpty())
        return;
    if (AppMessageBox(this, QString::fromLatin1(kDeleteQuestion), kMbYesNo | kMbIconQuestion) !=
        kIdYes)
        return;
    CBusyCursor busy;
    // From here the rows run from the bottom up, so the reports are collected oldest first.
    SortGridRowsDescending(rows);
    std::vector<CLogRecord> reports;
    for (const QModelIndex& row : rows) {
        if (const CLogRecord* report = ReportAt(row.row()))
            reports.push_back(*report);
    }
    RemoveErrorReports(g_DataFolder.Get() + kLogsFolderName + kErrorReportsFileName, reports);
    // The refill must follow the removal, because it reads g_ErrorReports anew and so shows what
    // is really left there.
    FillReports();
}

void CErrorReportBarDlg::OnExportReports() {
    const QString path = ChooseSaveFile(this, QStringLiteral("Errors"), QStringLiteral("txt"),
                                        QStringLiteral("Text Files (*.txt)"));
    if (!path.isEmpty())
        ExportErrors(path.toStdString());
}

void CErrorReportBarDlg::OnReportDblClick() {
    const CLogRecord* report = ReportAt(grid_->currentIndex().row());
    if (report == nullptr || !grid_->currentIndex().isValid())
        return;
    // A report whose task is gone leads nowhere, and the panes stay as they are.
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(report->CurrentTaskID);
    if (!item)
        return;
    const bool deleted = item->WithTask([](const CTaskRecord& t) { return t.Deleted == 1; });
    const int32_t id = item->TaskId();
    // The categories pane is preferred because SelectCategory changes the highlighted icon as well
    // as its task list. The task list is called directly only when that pane is absent, and then
    // no icon follows.
    if (categories_ != nullptr)
        categories_->SelectCategory(deleted ? kCategoryDeleted : kCategoryAllActive);
    else if (taskList_ != nullptr)
        taskList_->ShowCategory(deleted ? kCategoryDeleted : kCategoryAllActive);
    if (taskList_ == nullptr)
        return;
    taskList_->setFocus();
    // The row is looked up after the category switch, since it depends on the tasks the model
    // holds by then. A negative row means that the task is not among them.
    const int row = taskList_->Model()->RowOfTask(id);
    if (row < 0)
        return;
    CTavoGridCtrl* tasks = taskList_->Grid();
    tasks->setFocus();
    const QModelIndex index = taskList_->Model()->index(row, 0);
    // ClearAndSelect with Rows makes the task's whole row the only selection as well as the
    // current one.
    tasks->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tasks->scrollTo(index);
}
