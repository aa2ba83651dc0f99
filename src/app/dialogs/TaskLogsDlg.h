#pragma once
// CTaskLogsDlg: the run logs of one task (its logs.index, one item per run, oldest first) and
// the records of the chosen one; the user exports, deletes one or deletes all of them. While it
// is open the main frame keeps it and the daily log housekeeping waits.
// Thread safety: UI thread only.
#include "app/dialogs/TaskInfoDialog.h"

class QListWidget;

class CTaskLogsDlg : public CTaskInfoDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 237;
    enum ControlId : int {
        kIdLogList = 2255,
        kIdLogsGroup = 2487,
        kIdDescriptionGroup = 2488,
        kIdDelete = 2397,
        kIdDeleteAll = 2398,
        kIdExport = 2044,
        kIdRefresh = 2047,
    };
    static constexpr int kHeaderTextId = 40301;

    explicit CTaskLogsDlg(int32_t taskId, QWidget* parent = nullptr);

    // Shows the records of run log `index` (below 0: none).
    void ShowRunLog(int index);
    void OnExport();
    void OnRefresh();
    void OnDelete();
    void OnDeleteAll();

    int CurrentLog() const { return current_; }
    QListWidget* LogList() const { return list_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void FillList();
    void SelectCurrent();
    int32_t LogKey() const;

    QListWidget* list_ = nullptr;
    int current_ = -1;
};
