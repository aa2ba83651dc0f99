#pragma once
// CTaskLogsBarDlg: the task-log pane at the bottom of the main window. It shows the records of
// the current run of the task selected in the task list and follows that run on a 500 ms
// timer, adding only the records that arrived since the last tick; it starts again from the
// first record when the shown task begins a new run. Its buttons open the task's Task Logs
// dialog and refill the grid.
// Thread safety: UI thread only. The records are copied under g_LogIndexTable's lock, which the
// log writer and the service listener hold while they append.
#include <QBasicTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/panes/MainWndDialog.h"
#include "model/LogRecords.h"

class CTavoGridCtrl;
class CTavoPngButton;
class QStandardItem;

// The cells of a run-log record in the panes and the Task Logs dialog: number, time, text, with
// image 3 (information) or 2 (error) and the error rows' background.
QList<QStandardItem*> MakeRunLogRow(const CLogRecord& record, int number);
// The column of those rows that holds the time.
inline constexpr int kRunLogTimeColumn = 1;

class CTaskLogsBarDlg : public CMainWndDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 163;
    enum ControlId : int {
        kIdGrid = 40690,
        kIdLogs = 2046,
        kIdRefresh = 2047,
    };
    static constexpr int kTimerId = 71;
    static constexpr int kTimerPeriodMs = 500;

    explicit CTaskLogsBarDlg(QWidget* parent = nullptr);

    // Button 2046 asks for the Task Logs dialog of the task (the frame opens it).
    void SetOpenTaskLogs(std::function<void(int32_t taskId)> open) {
        openTaskLogs_ = std::move(open);
    }

    // Rebuilds the grid from the selected task's current-run records and (re)starts the timer.
    void FillLog();
    int32_t SelectedTask() const { return selectedTask_; }
    bool TimerRunning() const { return timer_.isActive(); }
    CTavoGridCtrl* Grid() const { return grid_; }
    // One tick of the timer (tests call it to step the pane).
    void OnTimerTick();

  public slots:
    // The task list's current task changed (-1: none).
    void OnTaskSelected(int32_t taskId);
    // A run of the task began: when it is the shown task, the pane starts again from its first
    // record.
    void OnRunStarted(int32_t taskId);
    void OnLogsButton();
    void OnRefresh();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void AppendRows(const std::vector<CLogRecord>& records, int firstNumber);

    CTavoGridCtrl* grid_ = nullptr;
    CTavoPngButton* logsButton_ = nullptr;
    CTavoPngButton* refreshButton_ = nullptr;
    QBasicTimer timer_;
    int32_t selectedTask_ = -1;
    // The run log the rows belong to: another one means a new run.
    std::string runLogName_;
    std::function<void(int32_t)> openTaskLogs_;
};
