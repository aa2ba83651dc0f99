#pragma once
// An HTML view that lives as a child control. It runs no scripts and loads nothing from the
// network; links of the form "app:COMMAND" become commands of its dialog ("app:OK" and
// "app:CANCEL", any case), other links open in the desktop's browser.
// Thread safety: UI thread only.
#include <QTextBrowser>

class CHtmlCtrl : public QTextBrowser {
    Q_OBJECT

  public:
    static constexpr int kPlaceholderId = -1;

    explicit CHtmlCtrl(QWidget* parent = nullptr);

    // Replaces the parent's placeholder control (id -1) by this view, in its place and layout,
    // as a visible child with id -1. Nothing happens when the parent has no placeholder.
    bool CreateFromStatic(QWidget* parent);

    // A link was activated: "app:" (exactly so, as written in the page) leads to OnAppCmd with
    // the rest; any other address goes to the desktop's browser.
    void OnBeforeNavigate2(const QString& address);

  protected:
    // The link's address as the page writes it (QUrl would lower-case its scheme).
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // "OK" (any case) accepts the dialog holding the view, "CANCEL" rejects it; others are
    // ignored.
    virtual void OnAppCmd(const QString& command);

  private:
    QString pendingAnchor_;
};

// The notice popup's view: no scroll bars.
class CMyHtmlCtrl : public CHtmlCtrl {
    Q_OBJECT

  public:
    explicit CMyHtmlCtrl(QWidget* parent = nullptr);

  protected:
    void OnAppCmd(const QString& command) override;
};
