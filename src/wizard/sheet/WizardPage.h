#pragma once
// CWizardPage: one page of the task wizard or the edit sheet. The sheet creates every page of
// the task's type before it shows any; then each time a page becomes current it is entered
// (OnEnterPage: load the controls from the task record), shown, and told so (OnPageShown);
// Next (and the edit sheet's switch or save) leaves it through OnLeavePage, which validates
// and stores into the record and may refuse; Back hides it without asking. A page never saves
// a file: what it keeps is in the task record by the time OnLeavePage returns true.
// Thread safety: UI thread only.
#include "uikit/TavoCustomDialog.h"
#include "wizard/sheet/TaskRecordSheet.h"

class CWizardPage : public CTavoCustomDialog {
    Q_OBJECT

  public:
    // A child dialog of the sheet's window with its own template id (interface-string section).
    CWizardPage(unsigned templateId, ITaskRecordSheet& sheet);
    ~CWizardPage() override;

    // Loads the controls before the page is shown; false means the page is not shown. The
    // base clears the first-entry flag and returns true.
    virtual bool OnEnterPage();
    // The page is visible and the captions are updated. The result is not used.
    virtual bool OnPageShown();
    // Validates and stores into the task record; false keeps the page current. The base
    // stores the bound values (and closes a page shown as a window of its own).
    virtual bool OnLeavePage();

    // The task record of the sheet that holds the page.
    CTaskRecord& GetTaskRecord() { return sheet_.SheetTaskRecord(); }
    // True in the edit sheet.
    bool IsEditMode() const { return sheet_.IsEditSheet(); }
    ITaskRecordSheet& Sheet() { return sheet_; }

    // 1 from construction until the first OnEnterPage of the base.
    int m_FirstEntry = 1;
    // Set by the edit sheet only while it asks the page's OnLeavePage during its save.
    int m_ValidateForSave = 0;

  signals:
    // What a page tells its sheet, at once (the edit sheet acts on them; the wizard connects
    // none): a connection or the source files changed, so the database list may need a
    // refresh; the database list was refreshed; the recovery page is to be listed (1) or not
    // (0).
    void connectionChanged();
    void hideChangeNotice();
    void recoveryPageToggle(int show);

  protected:
    // True when the control is a check box or radio button and is checked.
    bool IsChecked(int id) const;

  private:
    ITaskRecordSheet& sheet_;
};
