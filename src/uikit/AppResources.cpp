/*
 * Creates one process-wide set of icons and header fonts on first use and hands out icons by a
 * bounds-checked index.
 */
#include "uikit/AppResources.h"

namespace {

QFont HeaderFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

CAppResources& AppResources() {
    // Built on the first call, which must come after the application object exists because QFont
    // needs it.
    static CAppResources resources{{}, HeaderFont(15, QFont::Bold), HeaderFont(13, QFont::Normal)};
    return resources;
}

QIcon AppImage(int index) {
    const QList<QIcon>& images = AppResources().m_ImageList;
    return index >= 0 && index < images.size() ? images[index] : QIcon();
}
