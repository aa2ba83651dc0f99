/*
 * Presents the notice from the shared g_Notice values, which must be set before the dialog is
 * initialised. OnInitDialog loads the page into the view that buildUi made, places the window and
 * passes the time stamp to the callback. Showing the window places it once more, and OnOK gives up
 * the page.
 */
#include "app/notices/NotifyDlg.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "app/notices/NoticeReady.h"
#include "tasks/transfer/web/NoticeFetch.h"
#include "uikit/ControlIds.h"
#include "uikit/HtmlCtrl.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"

CNotifyDlg::CNotifyDlg(std::function<void(const std::string&)> onShown, QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent), onShown_(std::move(onShown)) {}

void CNotifyDlg::buildUi() {
    setWindowTitle(QString::fromLatin1(kMessageBoxCaption));
    setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));
    setMinimumSize(kNoticeMinWidth, kNoticeMinHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeControl<QWidget>(this, CHtmlCtrl::kPlaceholderId));
    view_ = new CMyHtmlCtrl(this);
    view_->CreateFromStatic(this);
}

void CNotifyDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    if (!g_NoticeFilePath.empty()) {
        const QString page = QString::fromStdString(g_NoticeFilePath);
        // The folder is set before setSource loads the page, so it is known when the page asks for
        // its own resources.
        view_->SetLocalFolder(QFileInfo(page).absolutePath());
        view_->setSource(QUrl::fromLocalFile(page), QTextDocument::HtmlResource);
    }

    PlaceInCorner();
    if (onShown_)
        onShown_(g_NoticeTime);
}

void CNotifyDlg::showEvent(QShowEvent* event) {
    CTavoCustomDialog::showEvent(event);
    // The window manager's frame may be known only now.
    PlaceInCorner();
}

void CNotifyDlg::PlaceInCorner() {
    const QWidget* over = parentWidget();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame (once known) must fit into the area too.
    const QSize frame = frameGeometry().size() - size();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With an area of 1920 and a frame of 2, a notice width of 2500 becomes 1918; an
    // area of 300 still gives 320.
    const int width = std::clamp(g_NoticeWidth, kNoticeMinWidth,
                                 std::max(kNoticeMinWidth, area.width() - frame.width()));
    const int height = std::clamp(g_NoticeHeight, kNoticeMinHeight,
                                  std::max(kNoticeMinHeight, area.height() - frame.height()));
    resize(width, height);
    move(area.x() + area.width() - width - frame.width(),
         area.y() + area.height() - height - frame.height());
}

void CNotifyDlg::OnOK() {
    if (!g_NoticeFilePath.empty()) {
        // The path is forgotten even when the removal fails, so a later popup does not load this
        // page.
        std::remove(g_NoticeFilePath.c_str());
        g_NoticeFilePath.clear();
    }
    CTavoCustomDialog::OnOK();
}
