#pragma once
// CAboutDlg: the About box (dialog 100): the program's icon, name and version (2419), a text
// (2422) and a link (2486) and a button (32830) that both open the maker's home page.
// Thread safety: UI thread only.
#include "uikit/TavoCustomDialog.h"

class CMyLinkStatic;

class CAboutDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 100;
    static constexpr int kIdVersion = 2419;
    static constexpr int kIdText = 2422;
    static constexpr int kIdLink = 2486;
    static constexpr int kIdHomePage = 32830;

    explicit CAboutDlg(QWidget* parent = nullptr);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CMyLinkStatic* link_ = nullptr;
};

// "Brisklyn" + " " + the version.
QString ProgramTitleAndVersion();
