#pragma once
// CEditSheet: changes an existing task. It holds the wizard's pages of the task's type (without
// the welcome, information and backup-files-view pages), lists their names at the left and
// shows the chosen page at the right; the user visits the pages in any order and saves them all
// at once with OK, which enters and validates every listed page and stays on the first one that
// refuses. Leaving a page for another is guarded by the page's OnLeavePage. The pages report a
// changed connection (a red notice to refresh the database list shows half a second later), a
// refreshed database list (the notice hides) and the restore mode of a restore from backup files
// (the recovery page's name is listed or not). The sheet saves nothing: its caller copies the
// task in before DoModal and takes it back after OK.
// Thread safety: UI thread only.
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "uikit/TavoCustomDialog.h"
#include "uikit/UiHelpers.h"
#include "wizard/sheet/EditSheetPages.h"
#include "wizard/sheet/SheetHeader.h"
#include "wizard/sheet/TaskRecordSheet.h"
#include "wizard/sheet/WizardPageFactory.h"

class CMyLinkStatic;
class QListWidget;
class QPushButton;

// The notice shown after a page changed a connection (empty for a script task).
inline constexpr char kChangeNoticeText[] =
    "Something changed, please refresh the <a>Database List</a> before saving if it is "
    "necessary.";
// The caption: this followed by the task type's display name.
inline constexpr char kEditTaskCaptionPrefix[] = "Edit Task - ";

class CEditSheet : public CTavoCustomDialog, public ITaskRecordSheet {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 251;
    enum ControlIds : int {
        kIdPageList = 40692,
        kIdBack = 2109,
        kIdHeaderBand = 2110,
        kIdTitle = 2111,
        kIdPageArea = 2112,
        kIdDescription = 2113,
        kIdNotice = 2486,
        kIdHelp = 2080,
    };
    // The time between a reported change and the notice.
    static constexpr int kNoticeDelayMs = 500;
    // The list position that the notice's link goes to (the database or object selection).
    static constexpr int kDatabaseListPosition = 2;

    // The sheet of task type `kind` (0 to 6). The record is a new one: the caller fills it
    // before DoModal.
    explicit CEditSheet(int kind, QWidget* parent = nullptr,
                        WizardPageFactory factory = CreateWizardPage);
    ~CEditSheet() override;

    // kIdOk after a save in which every listed page accepted; kIdCancel (nothing was asked).
    int DoModal();

    // The task being edited.
    CTaskRecord m_Task;

    // ITaskRecordSheet
    CTaskRecord& SheetTaskRecord() override { return m_Task; }
    bool IsEditSheet() const override { return true; }
    QString TaskTypeTitle() const override { return typeName_; }
    QWidget* SheetWindow() override { return this; }

    // The pages in page order with their kinds; the current page (-1 before the first).
    int PageCount() const { return int(pages_.size()); }
    CWizardPage* Page(int index) const;
    WizardPageKind PageKind(int index) const { return kinds_[size_t(index)]; }
    int CurrentPageIndex() const { return current_; }
    // The page list: the names in list order, the position shown (-1 before the first page)
    // and the page index of a list position (-1 for none).
    QStringList ListedNames() const;
    int CurrentListPosition() const { return currentPosition_; }
    int PageIndexAt(int position) const;
    QListWidget* PageList() const { return pageList_; }
    // The change notice, the text it was last given, and whether it shows.
    CMyLinkStatic* Notice() const { return notice_; }
    QString NoticeText() const { return noticeText_; }
    bool NoticeVisible() const { return noticeVisible_; }

  public slots:
    // What the pages report (each page's signals are connected here).
    void OnConnectionChanged();
    void OnHideChangeNotice();
    void OnRecoveryPageToggle(int show);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    // Save: every listed page entered and validated in page order.
    void OnOK() override;
    void OnCommand(int id) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreatePages();
    // Makes, initialises and enters the page; false for a kind without a page class.
    bool AddPage(WizardPageKind kind);
    void ConnectPage(CWizardPage* page);
    void PlacePages();
    void PlaceNotice();
    // The user picked list position `position`: the current page may refuse to be left.
    void OnListRowChanged(int position);
    // A click beside the names (or one that cleared the selection) keeps the current name.
    void OnListSelectionChanged();
    // Selects the position in the list without starting a switch.
    void SelectListPosition(int position);
    void SwitchToPage(int position);
    void UpdatePageCaption();
    void ShowNoticeNow();
    void OnNoticeLink();
    int ListPositionOfPage(int index) const;
    int RecoveryPageIndex() const;

    // Fixed after construction:
    const int kind_;
    const WizardPageFactory factory_;

    QString typeName_;
    CImageList taskTypeImages_;
    QPixmap headerImage_;
    std::vector<std::unique_ptr<CWizardPage>> pages_;
    std::vector<WizardPageKind> kinds_;
    // The page index of each list position.
    std::vector<int> listed_;
    int current_ = -1;
    int currentPosition_ = -1;

    QString noticeText_;
    bool noticeVisible_ = true;  // until OnInitDialog hides the notice
    QTimer noticeTimer_;

    QListWidget* pageList_ = nullptr;
    QWidget* headerBand_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QWidget* noticeStrip_ = nullptr;
    CMyLinkStatic* notice_ = nullptr;
    CSheetHeaderLabels header_;
};

// The edit sheet of the task's type on a copy of `task`; after OK `task` holds the edited
// record and the result is true. Cancel leaves `task` as it was.
bool RunEditSheet(QWidget* parent, CTaskRecord& task);
