#pragma once
// CStartup: the one-time question (dialog 256) whether the program should start when the user
// logs in, with "Don't ask me again". Its texts are its own, not interface strings.
// Thread safety: UI thread only.
#include <QDialog>
#include <functional>

class QCheckBox;

class CStartup : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdDontAsk = 2472;
    static constexpr int kIdIcon = 2489;
    static constexpr int kIdText = 2490;

    // `dontAsk` 1 ticks "Don't ask me again".
    explicit CStartup(int dontAsk, QWidget* parent = nullptr);

    // The state of "Don't ask me again" when the dialog was closed by Yes or No.
    int DontAsk() const { return dontAsk_; }

  protected:
    void done(int result) override;

  private:
    QCheckBox* dontAskBox_;
    int dontAsk_;
};

// Shows the question; kIdOk for Yes, kIdCancel for No, with the check box's state in
// `dontAsk`. The real one is ShowStartupPrompt; tests put their own in its place.
using StartupPrompt = std::function<int(QWidget* parent, int& dontAsk)>;
int ShowStartupPrompt(QWidget* parent, int& dontAsk);
