#pragma once
// The task list's rows and the category filter. A row stands for one task of g_TaskItemList
// (its data value is the task's ID) and holds what the task showed at the row's last fill:
// its texts and the run state it was counted under. The counters of the shown rows' run
// states live here too, so that they always equal what the rows hold: a fill takes the row's
// earlier contribution out before it counts the new one, and a removed row takes its own out.
// Thread safety: UI thread only. Fills read the items' run fields and records, which the
// host's threads write, through their atomics and locks.
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/TaskItemList.h"

// TaskCategory: what the task list shows.
enum TaskCategoryCode : int {
    kCategoryAllActive = 0,
    kCategoryWaiting = 1,
    kCategoryStopped = 2,
    kCategoryRunning = 3,
    kCategoryBackup = 4,
    kCategoryRecovery = 5,
    kCategoryScript = 6,
    kCategoryDeleted = 7,
};

// Whether the task belongs to the category: 7 holds the deleted tasks; 0 to 6 the others (all,
// by run state 0, 1, 2, by type 0-2, 3-5, 6). A task whose Enable is not 1 is in none, and so
// is every task for another category value or a null item.
bool TaskMatchesCategory(const CTaskListItem* item, int category);

// The title of label 2439 for a category; empty for other values.
QString CategoryTitle(int category);

// What a row shows of its task, taken at a fill.
struct CTaskRowValues {
    int32_t id = -1;
    std::string name;
    int32_t type = kTaskUnknown;
    int32_t runState = kTaskStopped;
    int32_t deleted = 0;
    int32_t useScheduler = 0;
    int32_t schedulerType = 0;
    int32_t progress = 0;  // shown only while the task runs
    int64_t nextRun = 0;   // a time only while the task waits for it (see TakeRowValues)
    int64_t lastRunTime = 0;
    int32_t lastRunResult = kLastRunSucceeded;
};
CTaskRowValues TakeRowValues(const CTaskListItem& item);

// How the row's last run ended, where the state cell tells it beside the run state: for a task
// not deleted, not running, that has run. kLastRunSucceeded otherwise.
int32_t ShownLastRunResult(const CTaskRowValues& values);

// The counters of the shown rows: run states 1, 2 and 0 of tasks not deleted, and run state 1
// of scheduled tasks (deleted or not).
struct CTaskRowCounters {
    int stopped = 0;
    int running = 0;
    int waiting = 0;
    int scheduledIdle = 0;

    bool operator==(const CTaskRowCounters&) const = default;
};

class CTaskListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column : int {
        kColumnName = 0,
        kColumnState = 1,
        kColumnProgress = 2,
        kColumnNextRun = 3,
        kColumnLastRun = 4,
        kColumnType = 5,
        kColumnSchedule = 6,
        kColumnCount = 7,
    };

    explicit CTaskListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the texts; the progress column gives the percent as a number (for its bar).
    // Decoration of the name: the type icon. Column 0's kGridRowDataRole: the task id. The
    // state cell of a task whose last run failed or logged errors has the error image, and
    // after a failure the error records' background; its tool tip says how that run ended.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Column titles (the interface strings set them).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    // Orders the rows by the column: times and progress by value, texts without letter case;
    // rows with equal keys keep their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Images of the name column, by task type.
    void SetTypeIcons(QList<QIcon> icons) { typeIcons_ = std::move(icons); }

    // The row of the task; -1 when it has none.
    int RowOfTask(int32_t id) const;
    int32_t TaskIdAt(int row) const;
    const CTaskRowValues& ValuesAt(int row) const { return rows_[size_t(row)].values; }
    QString TextAt(int row, int column) const;

    // Appends a row filled from the item and counts it.
    void AppendRow(const CTaskListItem& item);
    // Fills the row again from the item: its earlier contribution leaves the counters (unless
    // UncountRow took it already) and the new one joins them.
    void RefillRow(int row, const CTaskListItem& item);
    // Takes the row's contribution out of the counters until its next fill.
    void UncountRow(int row);
    void RemoveRow(int row);
    void RemoveAllRows();

    const CTaskRowCounters& Counters() const { return counters_; }

  private:
    struct Row {
        CTaskRowValues values;
        std::array<QString, kColumnCount> texts;
        bool counted = false;
    };
    void Fill(Row& row, const CTaskListItem& item);
    void Count(Row& row, int sign);

    std::vector<Row> rows_;
    CTaskRowCounters counters_;
    std::array<QString, kColumnCount> headers_;
    QList<QIcon> typeIcons_;
};
