/*
 * Fills and drives the grids that list backup files, and works out the file list for a restore
 * run. A grid is prepared once with SetUpFileGrid; rows are then added singly or all at once, both
 * through FillFileRow, so they look the same. The selection helpers speak in row numbers, with -1
 * for no selection. RestoreRunFiles is independent of the grid and works on the file items alone.
 */
#include "wizard/restore/BackupFileGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <algorithm>

#include "engine/sql/BackupFileSet.h"
#include "model/DisplayTime.h"
#include "tasks/drivers/RestoreFileOrder.h"
#include "uikit/GridCtrl.h"

namespace {

constexpr uint64_t kKilo = 1024;
constexpr int kCreatedColumn = 4;

// Indexed by column in the same order as the values in FillFileRow and the widths given to
// SetUpFileGrid; kCreatedColumn is a position in that order too.
const std::array<Qt::Alignment, kFileGridColumns> kAlignments = {
    Qt::AlignRight | Qt::AlignVCenter,   Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter,    Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignHCenter | Qt::AlignVCenter,
};

QStandardItem* Cell(const QVariant& value, int column) {
    auto* cell = new QStandardItem;
    cell->setData(value, Qt::DisplayRole);
    cell->setData(QVariant::fromValue(kAlignments[size_t(column)]), Qt::TextAlignmentRole);
    cell->setEditable(false);
    return cell;
}

}  // namespace

// Divides by 1024 up to three times: 1023 gives "1023 bytes", 1536 gives "1.50 KB". GB is the
// largest unit, so 5 * 1024 GB reads "5120.00 GB". The unit is chosen before rounding, so 1048575
// bytes show as "1024.00 KB".
QString FormatFileSize(uint64_t size) {
    if (size < kKilo)
        return QString::number(size) + QStringLiteral(" bytes");
    double value = double(size) / double(kKilo);
    const char* unit = " KB";
    if (value >= double(kKilo)) {
        value /= double(kKilo);
        unit = " MB";
        if (value >= double(kKilo)) {
            value /= double(kKilo);
            unit = " GB";
        }
    }
    return QString::asprintf("%0.2f", value) + QString::fromLatin1(unit);
}

void SetUpFileGrid(CTavoGridCtrl* grid, const std::array<int, kFileGridColumns>& widths,
                   int extraWidth) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->horizontalHeader()->show();
    // Names of one chain differ at their ends (a full backup and its fragments): a cut keeps
    // both ends, and the whole text shows on hover.
    grid->setTextElideMode(Qt::ElideMiddle);
    QStandardItemModel* model = grid->StandardModel();
    // The count is only ever raised, so a grid with further columns of its own keeps them; those
    // get extraWidth and no header alignment here.
    if (model->columnCount() < kFileGridColumns)
        model->setColumnCount(kFileGridColumns);
    for (int column = 0; column < model->columnCount(); ++column) {
        grid->setColumnWidth(column,
                             column < kFileGridColumns ? widths[size_t(column)] : extraWidth);
        if (column < kFileGridColumns) {
            model->setHeaderData(column, Qt::Horizontal,
                                 QVariant::fromValue(kAlignments[size_t(column)]),
                                 Qt::TextAlignmentRole);
        }
    }
}

void FillFileRow(CTavoGridCtrl* grid, int row, int number, const CSourceFileItem& item) {
    QStandardItemModel* model = grid->StandardModel();
    std::string created;
    FormatDisplayTime(created, item.CreateDate);
    const QVariant values[kFileGridColumns] = {
        number,
        QString::fromStdString(item.FileName),
        QString::fromStdString(item.FullPath),
        FormatFileSize(item.Size),
        QString::fromStdString(created),
    };
    // The model owns the items and setItem deletes the one it replaces, so an existing row can be
    // refilled without leaking.
    for (int column = 0; column < kFileGridColumns; ++column)
        model->setItem(row, column, Cell(values[column], column));
}

// The number is only the text of the first column and need not match the returned row, which
// counts from 0.
int AppendFileRow(CTavoGridCtrl* grid, int number, const CSourceFileItem& item) {
    QStandardItemModel* model = grid->StandardModel();
    const int row = model->rowCount();
    model->insertRow(row);
    FillFileRow(grid, row, number, item);
    // Times are cut nowhere: the column takes their width.
    grid->FitColumnToContents(kCreatedColumn);
    return row;
}

void RefillFileGrid(CTavoGridCtrl* grid, const std::vector<CSourceFileItem>& files) {
    // Override cursors form a stack, so each set needs its restore; an early return added in
    // between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStandardItemModel* model = grid->StandardModel();
    model->removeRows(0, model->rowCount());
    for (size_t i = 0; i < files.size(); ++i)
        AppendFileRow(grid, int(i) + 1, files[i]);
    QApplication::restoreOverrideCursor();
}

int SelectedFileRow(const CTavoGridCtrl* grid) {
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SelectFileRow(CTavoGridCtrl* grid, int row) {
    // A row outside the grid, such as the -1 from SelectedFileRow, clears the selection instead.
    if (row < 0 || row >= grid->model()->rowCount()) {
        grid->clearSelection();
        return;
    }
    grid->setCurrentIndex(grid->model()->index(row, 0));
    grid->selectRow(row);
    grid->scrollTo(grid->model()->index(row, 0));
}

// If the files cannot be put in order (a non-zero Result), the picked list comes back unchanged.
// Otherwise the result is the ordered list, which may hold more files than were picked.
std::vector<CSourceFileItem> RestoreRunFiles(const std::vector<CSourceFileItem>& picked) {
    CRestoreFileOrder order = OrderRestoreFiles(picked);
    if (order.Result != 0)
        return picked;
    // The files a chain takes in come with their path and name only: the rest as for a file
    // the user adds.
    for (CSourceFileItem& file : order.Files) {
        // Paths are compared as exact text. Picked files keep the details they already have; only
        // the added ones are examined.
        const bool isPicked = std::any_of(picked.begin(), picked.end(), [&](const auto& p) {
            return p.FullPath == file.FullPath;
        });
        if (!isPicked)
            DetectBackupFileKind(file.FullPath, file);
    }
    // A member of a local object is not moved implicitly on return, so without std::move the
    // vector would be copied.
    return std::move(order.Files);
}
