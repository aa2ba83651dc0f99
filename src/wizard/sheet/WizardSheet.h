#pragma once
// CWizardSheet: the task wizard. A modal dialog that shows the pages of one task type one at a
// time and fills one task record with them: Next leaves the current page (which may refuse)
// and enters the next page on the task's path, Back returns without storing anything, Finish
// on the last page ends the dialog with OK, Cancel ends it storing nothing. The header band
// shows the current page's title and description and the task type's icon; the caption counts
// the steps.
// Thread safety: UI thread only.
#include <QPixmap>
#include <memory>
#include <vector>

#include "uikit/TavoCustomDialog.h"
#include "uikit/UiHelpers.h"
#include "wizard/sheet/SheetHeader.h"
#include "wizard/sheet/TaskRecordSheet.h"
#include "wizard/sheet/WizardPageFactory.h"

class QLabel;
class QPushButton;

// Built-in texts for the sheet's caption, step caption and button texts, used where the
// interface strings lack a piece (or hold a step format that does not fit).
inline constexpr char kWizardFirstCaptionFallback[] = "Create a New Task";
inline constexpr char kWizardStepFormatFallback[] = "%s - Step %d of %d";
inline constexpr char kWizardNextFallback[] = "&Next >";
inline constexpr char kWizardFinishFallback[] = "&Finish";

class CWizardSheet : public CTavoCustomDialog, public ITaskRecordSheet {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 209;
    enum ControlIds : int {
        kIdBack = 2109,
        kIdHeaderBand = 2110,
        kIdTitle = 2111,
        kIdPageArea = 2112,
        kIdDescription = 2113,
        kIdHelp = 2080,
    };

    // The wizard of `taskType`; `wizardTitle` is the type's display name. The task record is a
    // new one; a creator may fill it before DoModal (OnInitDialog then adds the defaults).
    CWizardSheet(int taskType, QString wizardTitle, QWidget* parent = nullptr,
                 WizardPageFactory factory = CreateWizardPage);
    ~CWizardSheet() override;

    // kIdOk after Finish, with the record holding what every visited page stored; kIdCancel.
    int DoModal();

    // The task being built.
    CTaskRecord m_Task;

    // ITaskRecordSheet
    CTaskRecord& SheetTaskRecord() override { return m_Task; }
    bool IsEditSheet() const override { return false; }
    QString TaskTypeTitle() const override { return wizardTitle_; }
    QWidget* SheetWindow() override { return this; }

    // The pages in order, the current position (-1 before the first page, the page count
    // after Finish) and the kind of each page.
    int PageCount() const { return int(pages_.size()); }
    CWizardPage* Page(int index) const;
    WizardPageKind PageKind(int index) const { return kinds_[size_t(index)]; }
    int CurrentPageIndex() const { return current_; }
    // The step number and step count the caption shows for the current page.
    int StepNumber() const;
    int StepCount() const;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    // Next, and Finish on the last page.
    void OnOK() override;
    void OnCommand(int id) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetTaskDefaults();
    void CreatePages();
    void AddPage(WizardPageKind kind);
    void OnBack();
    // Enters the current page; shows it and updates the captions when it agrees.
    void EnterCurrentPage();
    void UpdateStepCaption();
    void PlacePages();
    // Position of the page on the task's path after / before `index`.
    int NextOnPath(int index) const;
    int PreviousOnPath(int index) const;
    // On-path pages at positions 1 to `last`.
    int StepsUpTo(int last) const;

    // Fixed after construction:
    const int taskType_;
    const QString wizardTitle_;
    const WizardPageFactory factory_;

    QString firstCaption_;
    QString stepFormat_;
    QString nextText_;
    QString finishText_;
    CImageList taskTypeImages_;
    QPixmap headerImage_;
    std::vector<std::unique_ptr<CWizardPage>> pages_;
    std::vector<WizardPageKind> kinds_;
    int current_ = -1;

    QWidget* headerBand_ = nullptr;
    QWidget* pageArea_ = nullptr;
    CSheetHeaderLabels header_;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};
