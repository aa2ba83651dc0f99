#pragma once
// CNotifyDlg (template 263): the notice popup. It shows the saved notice page
// (g_NoticeFilePath) in an HTML view that fills it, g_NoticeWidth x g_NoticeHeight large
// (at least 320 x 240, at most the screen's available area) in the bottom-right corner of
// that area. OK deletes the page and forgets it; Cancel keeps it.
// Thread safety: UI thread only.
#include <functional>
#include <string>

#include "uikit/TavoCustomDialog.h"

class CMyHtmlCtrl;

class CNotifyDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 263;

    // `onShown` gets g_NoticeTime when the popup is initialised for showing (none: nothing).
    explicit CNotifyDlg(std::function<void(const std::string&)> onShown, QWidget* parent = nullptr);

    CMyHtmlCtrl* View() const { return view_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void showEvent(QShowEvent* event) override;

  private:
    // Sizes the popup to fit the screen's available area with its frame, and puts the frame
    // into the area's bottom-right corner.
    void PlaceInCorner();

    std::function<void(const std::string&)> onShown_;
    CMyHtmlCtrl* view_ = nullptr;  // a child of the dialog
};
