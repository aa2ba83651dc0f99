#pragma once
// CTaskInfoDialog: the base of the two dialogs that show what the program stored about one task
// (its backup history, its run logs): the header band across the top with the program's icon,
// a bold title and a line below it, and the grid of the dialog.
// Thread safety: UI thread only.
#include <cstdint>

#include "uikit/TavoCustomDialog.h"

class CTavoGridCtrl;
class QLabel;
class QVBoxLayout;

class CTaskInfoDialog : public CTavoCustomDialog {
    Q_OBJECT

  public:
    enum ControlId : int {
        kIdHeaderBand = 2144,
        kIdHeaderTitle = 2111,
        kIdHeaderText = 2113,
        kIdHelp = 2080,
        kIdGrid = 40690,
    };
    static constexpr int kBandHeight = 66;

    // `headerTextId`: the "RibbonBar" interface string of the header (title "\n" line).
    CTaskInfoDialog(unsigned templateId, int32_t taskId, int headerTextId, QWidget* parent);

    int32_t TaskId() const { return taskId_; }
    CTavoGridCtrl* Grid() const { return grid_; }
    QString HeaderTitle() const;

  protected:
    // The band (its labels) at the top of `layout`, and the grid made.
    void BuildHeader(QVBoxLayout* layout);
    // The OK, Cancel and (hidden) Help buttons at the bottom of `layout`.
    void BuildButtons(QVBoxLayout* layout);
    // The header's fonts and texts.
    void OnInitDialog() override;
    // The grid read-only, whole rows selected (several), headings without sorting, widths
    // from `widths` (100 for columns beyond them).
    void SetUpGrid(std::initializer_list<int> widths);

  private:
    int32_t taskId_;
    int headerTextId_;
    CTavoGridCtrl* grid_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
};
