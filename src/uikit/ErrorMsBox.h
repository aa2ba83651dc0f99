#pragma once
// The error box shown when a connection attempt fails: the error icon, the message (the server's
// error number and text), OK, and a link button to the help page about connecting to MySQL,
// which opens in the browser while the box stays open. Thread safety: UI thread only.
#include <QDialog>

class QLabel;

class CMyErrorMsBox : public QDialog {
    Q_OBJECT

  public:
    // Control ids of the box.
    static constexpr int kTemplateId = 265;
    static constexpr int kIdIcon = 2489;
    static constexpr int kIdMessage = 2048;
    static constexpr int kIdHelp = 2494;

    explicit CMyErrorMsBox(const QString& message, QWidget* parent = nullptr);

    // The address the help button opens.
    static QString HelpAddress();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnHelp();
    bool beeped_ = false;
};
