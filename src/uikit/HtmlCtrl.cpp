/*
 * Shows HTML in a text browser that never follows links itself. A click or the Enter key records
 * the link as written, the base class then emits anchorClicked, and OnBeforeNavigate2 decides
 * between a dialog command and the browser. The derived view narrows both the links it follows and
 * the resources it loads.
 */
#include "uikit/HtmlCtrl.h"

#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
    // With link opening off, the browser only emits anchorClicked and stays on its page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        OnBeforeNavigate2(pendingAnchor_.isEmpty() ? url.toString() : pendingAnchor_);
    });
}

bool CHtmlCtrl::CreateFromStatic(QWidget* parent) {
    QWidget* placeholder = FindControl(parent, kPlaceholderId);
    if (!placeholder)
        return false;
    QWidget* holder = placeholder->parentWidget();
    // Reparenting hides a widget, which is why show() is called at the end. The placeholder is
    // deleted only after its geometry and layout place have been taken over.
    setParent(holder);
    setGeometry(placeholder->geometry());
    if (holder && holder->layout()) {
        // The layout item may sit in a nested layout: replace it wherever it is.
        delete holder->layout()->replaceWidget(placeholder, this, Qt::FindChildrenRecursively);
    }
    SetControlId(this, kPlaceholderId);
    delete placeholder;
    show();
    return true;
}

void CHtmlCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Must be set before the base call, which emits anchorClicked from inside, and cleared after
    // it, so that a later activation does not reuse this address.
    pendingAnchor_ = anchorAt(event->position().toPoint());
    QTextBrowser::mouseReleaseEvent(event);
    pendingAnchor_.clear();
}

void CHtmlCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pendingAnchor_ = textCursor().charFormat().anchorHref();
    }
    QTextBrowser::keyPressEvent(event);
    pendingAnchor_.clear();
}

void CHtmlCtrl::OnBeforeNavigate2(const QString& address) {
    if (address.startsWith(QLatin1String("app:"))) {
        OnAppCmd(address.mid(4));
        return;
    }
    OpenUrlOrTell(this, QUrl(address));
}

void CHtmlCtrl::OnAppCmd(const QString& command) {
    QWidget* widget = parentWidget();
    // Climbs to the nearest enclosing dialog; without one the command has no effect.
    while (widget && !qobject_cast<QDialog*>(widget))
        widget = widget->parentWidget();
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (!dialog)
        return;
    if (command.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) {
        dialog->accept();
    } else if (command.compare(QLatin1String("CANCEL"), Qt::CaseInsensitive) == 0) {
        dialog->reject();
    }
}

CMyHtmlCtrl::CMyHtmlCtrl(QWidget* parent) : CHtmlCtrl(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void CMyHtmlCtrl::SetLocalFolder(const QString& folder) {
    // Links and ".." are resolved here. A folder that does not exist gives an empty path, which
    // refuses local files altogether.
    localFolder_ = QFileInfo(folder).canonicalFilePath();
}

void CMyHtmlCtrl::OnBeforeNavigate2(const QString& address) {
    if (address.startsWith(QLatin1String("app:"))) {
        CHtmlCtrl::OnBeforeNavigate2(address);
        return;
    }
    const QUrl url(address);
    // QUrl lower-cases the scheme, so "HTTP:" passes as well, whereas "app:" above must match
    // exactly.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        CHtmlCtrl::OnBeforeNavigate2(address);
}

QVariant CMyHtmlCtrl::loadResource(int type, const QUrl& name) {
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    // The document decodes these itself when nothing else answers.
    if (url.scheme() == QLatin1String("data"))
        return {};
    if (!localFolder_.isEmpty() && url.isLocalFile()) {
        // The file's path is resolved the same way before comparing, so a symbolic link or ".."
        // leading out of the folder fails the test. The added "/" keeps "/a/page2" from matching
        // the folder "/a/page".
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (path.startsWith(localFolder_ + u'/'))
            return CHtmlCtrl::loadResource(type, QUrl::fromLocalFile(path));
    }
    return QVariant(QByteArray());
}

void CMyHtmlCtrl::OnAppCmd(const QString& command) {
    CHtmlCtrl::OnAppCmd(command);
}
