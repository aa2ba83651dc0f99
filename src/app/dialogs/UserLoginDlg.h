#pragma once
// CUserLogin: the login (dialog 252) that guards the start-up and bringing the window back from
// the tray when the options hold a user name or a password; and the rules of that login.
// The password edit never shows what it holds.
// Thread safety: UI thread only.
#include <functional>
#include <string>

#include "model/OptionRecords.h"
#include "uikit/TavoCustomDialog.h"

// Whether the typed pair opens the program. `dialog` is the login's window, still open (the
// owner of a message about the pair).
using LoginCheck =
    std::function<bool(QWidget* dialog, const std::string& userName, const std::string& password)>;

class CUserLogin : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 252;
    static constexpr int kIdUserNameLabel = 2051;
    static constexpr int kIdUserName = 2052;
    static constexpr int kIdPasswordLabel = 2053;
    static constexpr int kIdPassword = 2054;
    static constexpr int kIdHidden = 2080;

    explicit CUserLogin(QWidget* parent = nullptr);

    // Checked on OK: a pair it refuses leaves the dialog open with the user name as typed and
    // the password emptied, for the next try. Without a check every pair closes the dialog.
    void SetCheck(LoginCheck check) { check_ = std::move(check); }

    // What was typed, read on OK.
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;

  private:
    LoginCheck check_;
    std::string userName_;
    std::string password_;
};

// The login is on while the options hold a user name or a password.
bool LoginRequired(const CSystemOptions& options);
// Both typed texts equal the stored ones exactly (letter case counting, whole texts).
bool LoginMatches(const CSystemOptions& options, const std::string& userName,
                  const std::string& password);

// Shows a login until `check` accepts a typed pair (kIdOk) or the user cancels (kIdCancel). The
// real one is ShowUserLogin; tests put their own in its place.
using LoginPrompt = std::function<int(QWidget* parent, const LoginCheck& check)>;
int ShowUserLogin(QWidget* parent, const LoginCheck& check);
