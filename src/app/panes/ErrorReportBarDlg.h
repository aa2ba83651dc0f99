#pragma once
// CErrorReportBarDlg: the error-report pane at the bottom of the main window. It lists
// g_ErrorReports, newest at the top; the user deletes reports, exports them all as text, and
// reaches a report's task by a double click. Its grid keeps a copy of each shown report, so a
// deletion names the reports the user saw, whatever arrived meanwhile.
// Thread safety: UI thread only.
#include <QPointer>
#include <initializer_list>
#include <vector>

#include "app/panes/MainWndDialog.h"
#include "model/LogRecords.h"

class CTaskCategoriesDlg;
class CTaskListDlg;
class CTavoGridCtrl;
class CTavoPngButton;
class QStandardItem;

class CErrorReportBarDlg : public CMainWndDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 162;
    enum ControlId : int {
        kIdGrid = 40690,
        kIdExport = 2044,
        kIdDelete = 2045,
    };

    explicit CErrorReportBarDlg(QWidget* parent = nullptr);

    // The panes a double click works on (not owned; either may go away).
    void SetPanes(CTaskCategoriesDlg* categories, CTaskListDlg* taskList);

    // Rebuilds the grid from g_ErrorReports.
    virtual void FillReports();
    // Shows a record just put in front of g_ErrorReports as the new top row; the records of
    // one notification come oldest first.
    void AddReport(const CLogRecord& record);
    // Button 2045: after the question, the selected reports leave the list and errors.rpt.
    void OnDeleteReports();
    // Button 2044: every report into a chosen text file.
    void OnExportReports();
    // The current row's task is shown in its category, its row current.
    void OnReportDblClick();

    CTavoGridCtrl* Grid() const { return grid_; }
    // The report a row shows.
    const CLogRecord* ReportAt(int row) const;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QList<QStandardItem*> MakeRow(const CLogRecord& record) const;

    CTavoGridCtrl* grid_ = nullptr;
    CTavoPngButton* exportButton_ = nullptr;
    CTavoPngButton* deleteButton_ = nullptr;
    std::vector<CLogRecord> shown_;  // row i shows shown_[i]
    QPointer<CTaskCategoriesDlg> categories_;
    QPointer<CTaskListDlg> taskList_;
};

// The grids of the panes and task dialogs: read-only, whole rows selected (several when
// `multiSelect`), headings without sorting, column widths from `widths` (100 beyond them), the
// last column stretched over the width that is left.
void SetUpReadOnlyGrid(CTavoGridCtrl* grid, std::initializer_list<int> widths, bool multiSelect);
// A pane button: its interface text becomes its tool tip, the strip at `image` its look.
void SetUpPaneButton(CTavoPngButton* button, const char* image);
// Places a pane's grid right of its button column (the error-report and task-log panes).
void PlacePaneGrid(QWidget* grid, QSize pane);
// The pane's button column: the buttons one below the other at the left edge.
void PlacePaneButtons(std::initializer_list<QWidget*> buttons);
