/*
 * Holds one row per shown task for a Qt view and decides which tasks belong to a category. A row
 * is a snapshot: TakeRowValues copies the task's values, Fill turns them into texts, and data
 * answers from that copy, so the view changes only when a row is filled again. Count keeps
 * counters_ in step with the rows; row.counted marks whether a row is in them, so its share is
 * taken back once, before its values change or it goes. Sorting and removing change row numbers,
 * so a task is found again with RowOfTask.
 */
#include "app/panes/TaskListModel.h"

#include <algorithm>

#include "model/DisplayTime.h"
#include "model/OptionRecords.h"
#include "uikit/AppResources.h"
#include "uikit/GridCtrl.h"

// A null task or one whose Enable is not 1 belongs to no category, not even Deleted Tasks.
bool TaskMatchesCategory(const CTaskListItem* item, int category) {
    if (item == nullptr)
        return false;
    const CTaskRowValues values = TakeRowValues(*item);
    const int32_t enable = item->WithTask([](const CTaskRecord& t) { return t.Enable; });
    if (enable != 1)
        return false;
    if (category == kCategoryDeleted)
        return values.deleted == 1;
    // Deleted Tasks wants exactly 1 and the other categories exactly 0, so a task with any other
    // value is shown nowhere.
    if (values.deleted != 0)
        return false;
    switch (category) {
        case kCategoryAllActive:
            return true;
        case kCategoryWaiting:
            return values.runState == kTaskWaiting;
        case kCategoryStopped:
            return values.runState == kTaskStopped;
        case kCategoryRunning:
            return values.runState == kTaskRunning;
        case kCategoryBackup:
            return IsBackupTask(values.type);
        case kCategoryRecovery:
            return IsRestoreTask(values.type);
        case kCategoryScript:
            return values.type == kTaskExecuteScript;
        default:
            return false;
    }
}

QString CategoryTitle(int category) {
    // Indexed by the category number, so the order must follow the category constants.
    static const char* const kTitles[] = {
        "All Active Tasks", "Waiting Tasks",  "Stopped Tasks",    "Running Tasks",
        "Backup Tasks",     "Recovery Tasks", "SQL Script Tasks", "Deleted Tasks",
    };
    // Keeps the index inside the array. The empty result tells ShowCategoryHeader to leave the
    // title as it is.
    if (category < kCategoryAllActive || category > kCategoryDeleted)
        return {};
    return QString::fromLatin1(kTitles[category]);
}

CTaskRowValues TakeRowValues(const CTaskListItem& item) {
    CTaskRowValues values;
    // The record's fields are copied in one WithTask call. Run state, progress and next run are
    // read one by one afterwards, so for a running task they may be slightly newer than the
    // record.
    item.WithTask([&](const CTaskRecord& t) {
        values.id = t.ID;
        values.name = t.Name;
        values.type = t.Type;
        values.deleted = t.Deleted;
        values.useScheduler = t.UseScheduler;
        values.schedulerType = t.SchedulerData.SchedulerType;
        values.lastRunTime = t.LastRunTime;
        values.lastRunResult = t.LastRunResult;
    });
    values.runState = item.RunState.load();
    values.progress = item.Progress.load();
    values.nextRun = item.NextRun.load();
    // Only a waiting task runs at its next run time. A stopped or running one shows that its
    // schedule has ended, or else that its next run depends on when it is started.
    if (values.runState != kTaskWaiting && values.nextRun != kNoFurtherRun)
        values.nextRun = 0;
    return values;
}

// Success here means that there is nothing to flag, so callers need no tests of their own for
// deleted, never run or running tasks. A task that failed and now runs again gives success, and
// its error image and colour disappear until it stops or waits.
int32_t ShownLastRunResult(const CTaskRowValues& values) {
    if (values.deleted == 1 || values.lastRunTime <= 0 ||
        (values.runState != kTaskStopped && values.runState != kTaskWaiting))
        return kLastRunSucceeded;
    return values.lastRunResult;
}

CTaskListModel::CTaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CTaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int CTaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CTaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= kColumnCount)
        return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // A run's progress; a task that does not run has none (an empty cell).
            if (index.column() == kColumnProgress)
                return row.values.runState == kTaskRunning ? QVariant(double(row.values.progress))
                                                           : QVariant();
            return row.texts[size_t(index.column())];
        case Qt::ToolTipRole:
            // How the last run ended, in a sentence; other texts show on hover where their
            // cell cuts them (the grid's own tool tip).
            if (index.column() == kColumnState &&
                ShownLastRunResult(row.values) != kLastRunSucceeded)
                return row.texts[kColumnState] + u'\n' +
                       QString::fromLatin1(LastRunResultText(row.values.lastRunResult));
            return {};
        case Qt::DecorationRole:
            // The type is the index into the icons. The bounds test leaves a type without an icon
            // undecorated, including the time before any icons are set.
            if (index.column() == kColumnName && row.values.type >= 0 &&
                row.values.type < typeIcons_.size())
                return typeIcons_[row.values.type];
            if (index.column() == kColumnState) {
                const int32_t ended = ShownLastRunResult(row.values);
                if (ended == kLastRunFailed || ended == kLastRunWithErrors)
                    return AppImage(kAppImageError);
            }
            return {};
        // Only a failed run colours the cell; a run that ended with errors gets the image alone.
        case Qt::BackgroundRole:
            if (index.column() == kColumnState && ShownLastRunResult(row.values) == kLastRunFailed)
                return ColorFromColorRef(kErrorRowColor);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == kColumnType)
                return int(Qt::AlignCenter);
            return {};
        // The task id is attached to the name column only; other columns give no value for this
        // role.
        case kGridRowDataRole:
            return index.column() == kColumnName ? QVariant(row.values.id) : QVariant();
        default:
            return {};
    }
}

QVariant CTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections out of range keep Qt's standard behaviour.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return headers_[size_t(section)];
    if (role == Qt::TextAlignmentRole && section == kColumnType)
        return int(Qt::AlignCenter);
    return {};
}

bool CTaskListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    headers_[size_t(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void CTaskListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount)
        return;
    // Progress and times are compared as numbers. Their texts would not do: the progress text is
    // left empty by Fill, and formatted dates sort by their format. The other columns compare
    // their texts without regard to case.
    auto less = [column](const Row& a, const Row& b) {
        switch (column) {
            case kColumnProgress:
                return a.values.progress < b.values.progress;
            case kColumnNextRun:
                return a.values.nextRun < b.values.nextRun;
            case kColumnLastRun:
                return a.values.lastRunTime < b.values.lastRunTime;
            default:
                return a.texts[size_t(column)].compare(b.texts[size_t(column)],
                                                       Qt::CaseInsensitive) < 0;
        }
    };
    // Has to be sent before any row moves, because views use it to save their selection and
    // current row as persistent indexes, which are remapped below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> positions(rows_.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = int(i);
    // Positions are sorted and not the rows themselves, since the old place of each row is needed
    // afterwards. Descending order swaps the arguments and does not reverse the result, so equal
    // rows keep their present order both ways.
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? less(rows_[size_t(a)], rows_[size_t(b)])
                                           : less(rows_[size_t(b)], rows_[size_t(a)]);
    });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    // Positions {2, 0, 1} mean that old row 2 comes first, so newRowOf becomes {1, 2, 0}. The rows
    // are moved out of rows_ here, so `less` must not be used on it any more.
    for (size_t i = 0; i < positions.size(); ++i) {
        sorted.push_back(std::move(rows_[size_t(positions[i])]));
        newRowOf[size_t(positions[i])] = int(i);
    }
    rows_ = std::move(sorted);
    // Pointing each persistent index at its row's new place makes the selection and current row
    // follow their tasks instead of staying at the old row numbers.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(newRowOf[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int CTaskListModel::RowOfTask(int32_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].values.id == id)
            return int(i);
    }
    return -1;
}

int32_t CTaskListModel::TaskIdAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].values.id : -1;
}

QString CTaskListModel::TextAt(int row, int column) const {
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= kColumnCount)
        return {};
    if (column == kColumnProgress) {
        // The stored progress text is empty, so the text is made from the value in data, which
        // exists only for a running task.
        const QVariant percent = data(index(row, column), Qt::DisplayRole);
        return percent.isValid() ? CTavoProgressGridItem::ProgressText(percent.toDouble())
                                 : QString();
    }
    return rows_[size_t(row)].texts[size_t(column)];
}

void CTaskListModel::Fill(Row& row, const CTaskListItem& item) {
    // The old share must go while row.values still holds the old state. For a task that went from
    // running to stopped this lowers `running`, and the Count at the end raises `stopped`.
    if (row.counted)
        Count(row, -1);
    row.values = TakeRowValues(item);
    const CTaskRowValues& v = row.values;
    // One copy of the options serves the whole row, so date and time formats come from the same
    // moment.
    const CSystemOptions options = g_SystemOptions.Snapshot();
    std::string lastRun;
    if (v.lastRunTime > 0)
        FormatDisplayTime(lastRun, v.lastRunTime);
    row.texts[kColumnName] = QString::fromStdString(v.name);
    row.texts[kColumnState] = QString::fromLatin1(
        TaskRunStateText(v.runState, v.deleted, v.useScheduler, v.lastRunTime, v.lastRunResult));
    row.texts[kColumnProgress].clear();
    row.texts[kColumnNextRun] = QString::fromStdString(NextRunText(
        v.nextRun, v.useScheduler != 0 ? 1 : 0, options.DataFormat, options.TimeFormat));
    row.texts[kColumnLastRun] = QString::fromStdString(lastRun);
    row.texts[kColumnType] = QString::fromLatin1(TaskTypeText(v.type));
    row.texts[kColumnSchedule] =
        QString::fromLatin1(ScheduleTypeText(v.useScheduler, v.schedulerType));
    Count(row, 1);
}

// Adds (sign 1) or takes back (sign -1) the row's share, judged by its current values. Both calls
// must see the same values, or the counters drift.
void CTaskListModel::Count(Row& row, int sign) {
    const CTaskRowValues& v = row.values;
    if (v.deleted != 1) {
        if (v.runState == kTaskWaiting)
            counters_.waiting += sign;
        else if (v.runState == kTaskStopped)
            counters_.stopped += sign;
        else if (v.runState == kTaskRunning)
            counters_.running += sign;
    }
    // Counted in addition to the state: a stopped task with a schedule raises both stopped and
    // scheduledIdle.
    if (v.useScheduler != 0 && v.runState == kTaskStopped)
        counters_.scheduledIdle += sign;
    row.counted = sign > 0;
}

// The row is filled before endInsertRows, so a view that reacts to the insertion already finds its
// texts. With 3 rows the new one becomes row 3, whatever the sort order.
void CTaskListModel::AppendRow(const CTaskListItem& item) {
    const int position = int(rows_.size());
    beginInsertRows({}, position, position);
    rows_.emplace_back();
    Fill(rows_.back(), item);
    endInsertRows();
}

void CTaskListModel::RefillRow(int row, const CTaskListItem& item) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    // The row stays in its place even if the value of the sorted column changed; only sort moves
    // rows.
    Fill(rows_[size_t(row)], item);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

// The row stays visible and only leaves the counters; the next Fill counts it again. The test of
// `counted` makes a second call harmless.
void CTaskListModel::UncountRow(int row) {
    if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].counted)
        return;
    Count(rows_[size_t(row)], -1);
}

void CTaskListModel::RemoveRow(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    beginRemoveRows({}, row, row);
    // Must come before the erase, because the row's values tell which counters to lower. Later
    // rows then move up by one.
    UncountRow(row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

// Clears the counters in one go, which is right only because no row is left to take its share back
// later.
void CTaskListModel::RemoveAllRows() {
    beginResetModel();
    rows_.clear();
    counters_ = {};
    endResetModel();
}
