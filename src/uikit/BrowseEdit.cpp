/*
 * Gives a line edit a trailing button that opens a file or folder chooser and writes the choice
 * back as the text. The two enabling methods store the mode and chooser texts, and Browse reads
 * them at each click, so enabling the other kind later changes what the same button does.
 */
#include "uikit/BrowseEdit.h"

#include <QAction>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "uikit/UiServices.h"

namespace {

// Three dots, the usual sign of a button that opens a chooser.
QIcon BrowseIcon(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Centres at 3, 8 and 13 with radius 1.5 cover 1.5 to 14.5 of the 16 pixels.
    for (int x : {3, 8, 13})
        painter.drawEllipse(QPointF(x, 11), 1.5, 1.5);
    return QIcon(pixmap);
}

}  // namespace

CBrowseEdit::CBrowseEdit(QWidget* parent) : QLineEdit(parent) {}

void CBrowseEdit::EnableFileBrowseButton(const QString& caption, const QString& filter) {
    mode_ = BrowseMode::kFile;
    caption_ = caption;
    filter_ = filter;
    AddButton();
}

void CBrowseEdit::EnableFolderBrowseButton(const QString& caption) {
    mode_ = BrowseMode::kFolder;
    caption_ = caption;
    filter_.clear();
    AddButton();
}

void CBrowseEdit::AddButton() {
    // A second enabling call must not add another icon.
    if (action_)
        return;
    action_ = addAction(BrowseIcon(palette().color(QPalette::Text)), QLineEdit::TrailingPosition);
    connect(action_, &QAction::triggered, this, &CBrowseEdit::Browse);
}

void CBrowseEdit::Browse() {
    const QString current = text();
    QString chosen;
    if (mode_ == BrowseMode::kFolder) {
        chosen = UiServices().files->GetExistingDirectory(this, caption_, current);
    } else if (mode_ == BrowseMode::kFile) {
        // The file chooser gets the folder of the current file, "/data" for "/data/a.sql"; an
        // empty edit passes no folder.
        const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
        chosen = UiServices().files->GetOpenFileName(this, caption_, dir, filter_);
    }
    if (!chosen.isEmpty())
        setText(chosen);
}
