/*
 * Draws a button from images cut out of one strip, or as a plain push button while images_ is
 * empty. SetPngImage fills that list; mouse events set hot_ and request a repaint, and paintEvent
 * draws the image that CurrentImageIndex picks.
 */
#include "uikit/PngButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "uikit/UiResources.h"

namespace {
constexpr int kImageCount = 4;
}

CTavoPngButton::CTavoPngButton(QWidget* parent) : QPushButton(parent) {}

bool CTavoPngButton::SetPngImage(QSize size, const QString& resource) {
    images_.clear();
    imageSize_ = size;
    setAttribute(Qt::WA_TranslucentBackground, false);
    setFlat(false);
    // An SVG is requested at full strip size, 96 x 24 for images of 24 x 24.
    const QImage strip =
        LoadUiImage(resource, resource.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
                                  ? QSize(size.width() * kImageCount, size.height())
                                  : QSize());
    if (strip.isNull() || strip.width() < size.width() || strip.height() < size.height()) {
        update();
        return false;
    }
    // A 72-pixel strip cut at 24 gives three images, at x = 0, 24 and 48.
    for (int x = 0; x + size.width() <= strip.width() && images_.size() < kImageCount;
         x += size.width()) {
        images_.append(QPixmap::fromImage(strip.copy(x, 0, size.width(), size.height())));
    }
    // Transparent: the parent's background shows behind the image, no button face.
    setFlat(true);
    updateGeometry();
    update();
    return true;
}

int CTavoPngButton::CurrentImageIndex() const {
    if (images_.isEmpty())
        return -1;
    // A button held down by the keyboard with the mouse elsewhere stays at image 0.
    int index = 0;
    if (!isEnabled()) {
        index = 3;
    } else if (isDown() && hot_) {
        index = 2;
    } else if (hot_) {
        index = 1;
    }
    // A shorter strip shows its last image instead: with three, a disabled button shows image 2.
    return std::min(index, int(images_.size()) - 1);
}

QSize CTavoPngButton::sizeHint() const {
    return images_.isEmpty() ? QPushButton::sizeHint() : imageSize_;
}

void CTavoPngButton::paintEvent(QPaintEvent* event) {
    if (images_.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    // No border and no focus rectangle: the image is the whole button.
    QPainter painter(this);
    painter.drawPixmap(0, 0, images_[CurrentImageIndex()]);
}

void CTavoPngButton::enterEvent(QEnterEvent* event) {
    hot_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CTavoPngButton::leaveEvent(QEvent* event) {
    hot_ = false;
    update();
    QPushButton::leaveEvent(event);
}
