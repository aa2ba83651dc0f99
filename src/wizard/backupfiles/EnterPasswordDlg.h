#pragma once
// CEnterPassword: asks for the password of an encrypted ZIP backup file. The edit hides what is
// typed; the password is never shown or logged.
// Thread safety: UI thread only.
#include <string>

#include "uikit/TavoCustomDialog.h"

class CEnterPassword : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 253;
    enum ControlIds : int {
        kIdPassword = 2054,
        kIdPasswordLabel = 2055,  // our layout's label
    };

    explicit CEnterPassword(QWidget* parent = nullptr);

    // kIdOk with the password stored, or kIdCancel.
    int DoModal();

    std::string m_Password;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
};
