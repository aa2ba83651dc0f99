#pragma once
// CSplashDlg: the splash (dialog 170) that the start-up shows while its loader thread reads the
// data files: a picture, a caption line with the percent done (2048) and a progress bar (2049).
// It has no title bar, Enter and Esc do not close it, and it closes itself with Accepted once
// the loader has ended and been joined.
// Thread safety: UI thread only; the loader reaches it only through queued calls.
#include <functional>
#include <thread>

#include "app/startup/StartupLoader.h"
#include "uikit/TavoCustomDialog.h"

class QLabel;
class QProgressBar;

class CSplashDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 170;
    static constexpr int kIdCaption = 2048;
    static constexpr int kIdProgress = 2049;

    // The loader's work (LoadStartupData with the program's task host): run on the splash's
    // own thread, reporting through the callbacks it is given.
    using Loader = std::function<CStartupLoadResult(const CStartupLoadCallbacks& callbacks)>;

    explicit CSplashDlg(Loader loader, QWidget* parent = nullptr);
    ~CSplashDlg() override;

    // The caption followed by the percent of `position` ("Loading the tasks...14%") and the
    // bar at `position`.
    void SetSplashProgress(const QString& caption, int position);
    int ProgressRange() const { return range_; }
    // What the loader found; complete once the dialog has closed.
    const CStartupLoadResult& LoadResult() const { return result_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void SetRange(int range);
    // The loader has ended: joins it and closes the splash.
    void OnLoadDone();

    const Loader load_;
    QLabel* caption_ = nullptr;
    QProgressBar* progress_ = nullptr;
    int range_ = 0;
    bool done_ = false;
    CStartupLoadResult result_;  // written by the loader until it has been joined
    std::thread loader_;
};
