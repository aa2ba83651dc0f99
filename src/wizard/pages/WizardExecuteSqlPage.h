#pragma once
// The SQL a task runs before it starts and after it ends (every task type but "Execute SQL
// script"): whether any runs, and each of the two scripts with its own switch and its four
// text buttons.
// Thread safety: UI thread only.
#include "wizard/pages/SqlEditButtons.h"
#include "wizard/sheet/WizardPage.h"

class CWizardExecuteSqlPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 218;
    enum ControlIds : int {
        kIdNoSql = 2340,
        kIdRunSql = 2345,
        kIdUseBefore = 2283,
        kIdBefore = 2167,
        kIdBeforeSelectAll = 2233,
        kIdBeforeEmpty = 2325,
        kIdBeforePaste = 2235,
        kIdBeforeAddFile = 2329,
        kIdUseAfter = 2289,
        kIdAfter = 2164,
        kIdAfterSelectAll = 2238,
        kIdAfterEmpty = 2332,
        kIdAfterPaste = 2241,
        kIdAfterAddFile = 2336,
    };
    static constexpr CSqlEditIds kBeforeIds{kIdBefore, kIdBeforeSelectAll, kIdBeforeEmpty,
                                            kIdBeforePaste, kIdBeforeAddFile};
    static constexpr CSqlEditIds kAfterIds{kIdAfter, kIdAfterSelectAll, kIdAfterEmpty,
                                           kIdAfterPaste, kIdAfterAddFile};

    explicit CWizardExecuteSqlPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The SQL edit that had the focus last (kIdBefore or kIdAfter); 0 before either had it.
    int lastFocusedEdit_ = 0;
};
