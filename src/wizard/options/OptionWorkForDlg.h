#pragma once
// "Work For Options" (dialog 193): whether the data folder lies below the user's documents
// (0) or in the folder shared by all users (1). The change takes effect after a restart.
// Thread safety: UI thread only.
#include <QString>
#include <cstdint>

#include "wizard/options/OptionDialog.h"

class COptionWorkForDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 193;
    enum ControlId : int {
        kIdRestartHint = 2097,
        kIdOnlyForMe = 2174,  // WorkForUser 0, first of the radio group
        kIdAllUsers = 2180,   // WorkForUser 1
    };

    explicit COptionWorkForDlg(QWidget* parent = nullptr);

    // The working copy; the opener fills it before exec() and takes it after OK.
    int32_t WorkForUser = 0;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    int32_t valueAtOpening_ = 0;
};

// The login name of the user running the program (at most 200 characters); "" when the
// system does not know it.
QString CurrentLoginName();
