#pragma once
// The script of an "Execute SQL script" task: typed, pasted or added from files. Leaving the
// page keeps the text as typed and splits it into the statements that a run executes.
// Thread safety: UI thread only.
#include <string>
#include <string_view>
#include <vector>

#include "wizard/pages/SqlEditButtons.h"
#include "wizard/sheet/WizardPage.h"

// The statements of a script as a run executes them: split as the mariadb client splits it,
// each flattened to one line; text after the last delimiter becomes the last statement,
// flattened, unless nothing but blanks is left. The client's source, system and pager commands
// stay as written, for the run to carry out or refuse.
std::vector<std::string> SplitScriptStatements(std::string_view script);

class CWizardEnterSqlPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 227;
    enum ControlIds : int {
        kIdLabel = 2134,
        kIdScript = 2167,
        kIdSelectAll = 2233,
        kIdEmpty = 2325,
        kIdPaste = 2235,
        kIdAddFile = 2329,
    };
    static constexpr CSqlEditIds kScriptIds{kIdScript, kIdSelectAll, kIdEmpty, kIdPaste,
                                            kIdAddFile};

    explicit CWizardEnterSqlPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnLeavePage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;
};
