/*
 * Lists the saved MySQL connections in a grid and lets the user add, edit, delete and reorder
 * them. Grid rows and g_SavedConnections run in parallel: row n stands for entry n, and each row
 * also carries its record's ID. Commands arrive in OnCommand; edit, delete and move compare the
 * selected rows with the list before they change anything, and only refill the grid if the two
 * differ. A change is made to the list and the grid together, after which SelectRows sets the new
 * selection and the command states.
 */
#include "wizard/connections/MysqlManagerDlg.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "model/SavedConnections.h"
#include "uikit/ControlIds.h"
#include "uikit/DialogToolBar.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"
#include "wizard/connections/MysqlConfigDlg.h"
#include "wizard/connections/SavedConnectionStore.h"

namespace {

constexpr char kDeleteQuestion[] =
    "Do you want to delete the selected MySQL server?\n\nThe deleted server item can not be "
    "restored.";
constexpr int kColumnWidths[CMysqlManagerDlg::kColumnCount] = {120, 150, 60, 180, 80, 80, 180};
constexpr int kFurtherColumnWidth = 100;

struct ToolButton {
    int command;
    const char* fallback;  // when the interface strings have no text for it
};
constexpr ToolButton kToolButtons[] = {
    {CMysqlManagerDlg::kCmdAdd, "Add"},
    {CMysqlManagerDlg::kCmdEdit, "Edit"},
    {CMysqlManagerDlg::kCmdDelete, "Delete"},
    {CMysqlManagerDlg::kCmdMoveUp, "Move Up"},
    {CMysqlManagerDlg::kCmdMoveDown, "Move Down"},
};

QStandardItemModel& Model(const CTavoGridCtrl& grid) {
    return *grid.StandardModel();
}

}  // namespace

// The three local transports can appear together, and TCP/IP is named only when none of them is
// set. A named pipe with SSL gives "Named PIPE, SSL"; a connection with no option set gives
// "TCP/IP".
QString BuildConnectionSummary(const CConnectionBlock& connection) {
    QString text;
    if (connection.UseSharedMemory || connection.UseNamedPIPE || connection.UseSocketFile) {
        if (connection.UseSharedMemory)
            text += QStringLiteral("Shared-Memory, ");
        if (connection.UseNamedPIPE)
            text += QStringLiteral("Named PIPE, ");
        if (connection.UseSocketFile)
            text += QStringLiteral("Socket, ");
    } else {
        text = QStringLiteral("TCP/IP, ");
    }
    if (connection.UseCompression)
        text += QStringLiteral("Compression, ");
    if (connection.UseSSL)
        text += QStringLiteral("SSL, ");
    if (connection.UseSSH)
        text += QStringLiteral("SSH, ");
    // Each part brings its own ", ", so the end has to be trimmed: "TCP/IP, SSH, " first loses the
    // blank and then the comma. The blank must go first, or the comma would not be at the end.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.endsWith(u','))
        text.chop(1);
    return text;
}

CMysqlManagerDlg::CMysqlManagerDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("MySQL Server Manager"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    resize(870, 440);
}

void CMysqlManagerDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new CTavoDialogToolBar;
    toolBar_->CreateInDialog(this, 20, 8, QString::fromLatin1(kConnectionToolbarImages));
    layout->addWidget(toolBar_);
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
    grid_->SetExtraRowHeight(0);
    grid_->SetLeftOffset(16);
    grid_->SetRowColors(-1, -1);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setTabKeyNavigation(false);
    Model(*grid_).setColumnCount(kColumnCount);
    layout->addWidget(grid_, 1);

    connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { SendCommand(kCmdEdit); });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMysqlManagerDlg::UpdateCommandStates);
}

void CMysqlManagerDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    setWindowIcon(
        QIcon(QPixmap::fromImage(LoadUiImage(QString::fromLatin1(kProgramIcon), QSize(32, 32)))));
    const CUiStringSection section(kTemplateId);
    for (const ToolButton& button : kToolButtons) {
        QString text = section.GetText(unsigned(button.command));
        if (text.isEmpty())
            text = QString::fromLatin1(button.fallback);
        // The image index is the command's distance from kCmdAdd, so the images must follow the
        // order of the command numbers, not the order of kToolButtons.
        toolBar_->AddButton(button.command, button.command - kCmdAdd, text);
        if (button.command == kCmdDelete)
            toolBar_->addSeparator();
    }
    for (int column = 0; column < Model(*grid_).columnCount(); ++column) {
        grid_->setColumnWidth(column,
                              column < kColumnCount ? kColumnWidths[column] : kFurtherColumnWidth);
    }
    grid_->horizontalHeader()->setStretchLastSection(false);
    FillConnectionGrid();
}

// Rebuilds the grid from a snapshot in list order, which makes row numbers and list indexes equal
// again. The old rows go, and the selection with them, so the command states are set anew.
void CMysqlManagerDlg::FillConnectionGrid() {
    QStandardItemModel& model = Model(*grid_);
    model.removeRows(0, model.rowCount());
    const std::vector<CConnectionRecord> records = g_SavedConnections.Snapshot();
    for (const CConnectionRecord& record : records) {
        const int row = model.rowCount();
        model.insertRow(row);
        FillConnectionRow(record, row);
    }
    UpdateCommandStates();
}

// Writes one record into a row that must already exist. Cells that have an item keep it and get a
// new value, so the same code serves new rows and edited ones.
void CMysqlManagerDlg::FillConnectionRow(const CConnectionRecord& record, int row) {
    QStandardItemModel& model = Model(*grid_);
    const auto set = [&](int column, const QVariant& value) {
        QStandardItem* item = model.item(row, column);
        if (!item) {
            item = new QStandardItem;
            model.setItem(row, column, item);
        }
        item->setData(value, Qt::DisplayRole);
    };
    set(kColName, QString::fromStdString(record.Name));
    // RowsMatchList compares this ID with the list; a row without it would count as out of date.
    model.item(row, kColName)->setData(record.ID, kGridRowDataRole);
    set(kColHost, QString::fromStdString(record.Host));
    set(kColPort, int(record.Port));
    set(kColProtocols, BuildConnectionSummary(record));
    set(kColUsername, QString::fromStdString(record.Username));
    // The password itself never reaches the screen.
    set(kColPassword, record.Password.empty() ? QString() : QStringLiteral("****"));
    set(kColComment, QString::fromStdString(record.Comment));
}

// The selection model gives the rows in no order to rely on, so they are sorted: descending for
// edit and delete, by direction for a move.
QList<int> CMysqlManagerDlg::SelectedRows(bool ascending) const {
    QList<int> rows;
    for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
        rows << index.row();
    SortGridRows(rows, ascending);
    return rows;
}

// Tells whether the rows still show the entries at the same indexes of the list, which may have
// changed since the grid was filled. If row 2 carries ID 7 and entry 2 now has ID 9, or there is
// no entry 2, the result is false and the caller refills the grid instead of changing the wrong
// connection.
bool CMysqlManagerDlg::RowsMatchList(const QList<int>& rows) const {
    for (int row : rows) {
        CConnectionRecord record;
        const QVariant id = Model(*grid_).index(row, kColName).data(kGridRowDataRole);
        if (!g_SavedConnections.At(size_t(row), record) || !id.isValid() ||
            id.toInt() != record.ID) {
            return false;
        }
    }
    return true;
}

void CMysqlManagerDlg::SelectRows(const QList<int>& rows) {
    QItemSelectionModel* selection = grid_->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        const QModelIndex index = Model(*grid_).index(row, 0);
        if (!index.isValid())
            continue;
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without touching the selection, so several rows can
        // stay selected; the last valid one in `rows` ends up current.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (!rows.isEmpty())
        grid_->scrollTo(Model(*grid_).index(rows.back(), 0));
    UpdateCommandStates();
}

void CMysqlManagerDlg::UpdateCommandStates() {
    const bool selected = grid_->selectionModel()->hasSelection();
    // Add is left out because it needs no selected row. The null check matters because the
    // selection signal is connected in buildUi, before OnInitDialog adds the buttons.
    for (int command : {kCmdEdit, kCmdDelete, kCmdMoveUp, kCmdMoveDown}) {
        if (QAction* action = toolBar_->Action(command))
            action->setEnabled(selected);
    }
}

void CMysqlManagerDlg::OnCommand(int id) {
    switch (id) {
        case kCmdAdd:
            OnAdd();
            return;
        case kCmdEdit:
            OnEdit();
            return;
        case kCmdDelete:
            OnDelete();
            return;
        case kCmdMoveUp:
            OnMove(-1);
            return;
        case kCmdMoveDown:
            OnMove(1);
            return;
        default:
            CTavoCustomDialog::OnCommand(id);
    }
}

void CMysqlManagerDlg::OnAdd() {
    CMysqlConfigDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CConnectionRecord record = AddSavedConnection(this, dialog.Connection());
    // The new row goes to the end, which relies on AddSavedConnection putting the record last in
    // the list. The row is filled from the returned record, so that it carries the ID the list
    // knows.
    const int row = Model(*grid_).rowCount();
    Model(*grid_).insertRow(row);
    FillConnectionRow(record, row);
    SelectRows({row});
}

void CMysqlManagerDlg::OnEdit() {
    const QList<int> rows = SelectedRows(false);
    if (rows.isEmpty())
        return;
    // The rows are in descending order, so with rows 1 and 3 selected it is row 3 that is edited,
    // and it alone is selected afterwards.
    const int row = rows.front();
    if (!RowsMatchList({row})) {
        FillConnectionGrid();
        return;
    }
    CConnectionRecord record;
    g_SavedConnections.At(size_t(row), record);
    CMysqlConfigDlg dialog(this);
    // Only the CConnectionBlock part of the record is taken over here; Order is handed over
    // separately.
    dialog.Connection() = record;
    dialog.Order() = record.Order;
    if (dialog.exec() == QDialog::Accepted) {
        if (UpdateSavedConnection(size_t(row), dialog.Connection()) != 0)
            ReportConnectionsFileFailure(this);
        // Read back from the list, so the row shows what the list holds, also after a reported
        // failure.
        g_SavedConnections.At(size_t(row), record);
        FillConnectionRow(record, row);
    }
    SelectRows({row});
}

void CMysqlManagerDlg::OnDelete() {
    if (AppMessageBox(this, QString::fromUtf8(kDeleteQuestion), kMbYesNoCancel | kMbIconQuestion) !=
        kIdYes) {
        return;
    }
    // Descending order keeps the remaining numbers valid: of rows 1 and 3, removing 1 first would
    // turn row 3 into row 2.
    const QList<int> rows = SelectedRows(false);
    if (rows.isEmpty())
        return;
    if (!RowsMatchList(rows)) {
        FillConnectionGrid();
        return;
    }
    const int highest = rows.front();
    const int count = int(rows.size());
    bool failed = false;
    for (int row : rows) {
        // A failure does not stop the loop; it is remembered and reported once after all rows are
        // done.
        failed |= RemoveSavedConnection(size_t(row)) != 0;
        Model(*grid_).removeRow(row);
    }
    if (failed)
        ReportConnectionsFileFailure(this);
    const int remaining = Model(*grid_).rowCount();
    // Selects the row that followed the lowest deleted one on screen. With rows 1 and 3 of six
    // deleted, old row 4 is now 3 - 2 + 1 = 2. The cap picks the last row when nothing followed,
    // and gives -1, so no selection, when the grid is empty.
    const int next = std::min(highest - count + 1, remaining - 1);
    SelectRows(next >= 0 ? QList<int>{next} : QList<int>{});
}

void CMysqlManagerDlg::OnMove(int step) {
    // Up: the top row first; down: the bottom row first. So a selected row next to another
    // selected row in the direction of the move follows it.
    const QList<int> rows = SelectedRows(step < 0);
    if (rows.isEmpty())
        return;
    if (!RowsMatchList(rows)) {
        FillConnectionGrid();
        return;
    }
    QStandardItemModel& model = Model(*grid_);
    const int last = model.rowCount() - 1;
    QList<int> selected;
    bool failed = false;
    for (int row : rows) {
        const int target = row + step;
        // A row already at the edge is not moved itself but stays in the selection.
        if (target < 0 || target > last) {
            selected << row;
            continue;
        }
        // Taking the row out and inserting it one place on exchanges two neighbours, the same
        // change that SwapSavedConnections makes in the list. With rows 1 and 2 moved up, 1 goes
        // to 0 and then 2 to 1.
        model.insertRow(target, model.takeRow(row));
        failed |= SwapSavedConnections(size_t(row), size_t(target)) != 0;
        // A row moved earlier that the move pushes aside follows it.
        for (int& done : selected) {
            if (done == target)
                done = row;
        }
        selected << target;
    }
    if (failed)
        ReportConnectionsFileFailure(this);
    // A row taken out of the model loses its selection, so it is set again from the new row
    // numbers.
    SelectRows(selected);
}

// Returns when the dialog is closed. Changes are made in the saved list as they happen, so there
// is no result to hand back.
void RunConnectionManager(QWidget* parent) {
    CMysqlManagerDlg dialog(parent);
    dialog.exec();
}
