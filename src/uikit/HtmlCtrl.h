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
    virtual void OnBeforeNavigate2(const QString& address);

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

// The notice popup's view of a downloaded page: no scroll bars and no context menu; only http
// and https links go to the browser ("app:" commands work as above); and it reads no local
// file outside the folder given to SetLocalFolder (the page's own folder), nor anything from
// the network.
class CMyHtmlCtrl : public CHtmlCtrl {
    Q_OBJECT

  public:
    explicit CMyHtmlCtrl(QWidget* parent = nullptr);

    // The one folder whose files (the page, its images and style sheets) may be read; links
    // that lead out of it are refused. None until set: no local file at all.
    void SetLocalFolder(const QString& folder);

    void OnBeforeNavigate2(const QString& address) override;
    // The page and its resources: a file inside the local folder, or a "data:" address; any
    // other resource is refused (an empty value, so that the document does not read the file
    // itself either).
    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    void OnAppCmd(const QString& command) override;

  private:
    QString localFolder_;  // canonical, without a trailing "/"; empty: none
};
