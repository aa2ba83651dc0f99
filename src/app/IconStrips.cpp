/*
 * Cuts a horizontal strip into square icons, rendering it anew for each size.
 */
#include "app/IconStrips.h"

#include <QPixmap>

#include "uikit/UiResources.h"

QList<QIcon> LoadIconStrip(const QString& path, std::initializer_list<int> sides) {
    QList<QIcon> icons;
    const QImage natural = LoadUiImage(path);
    if (natural.isNull() || natural.height() <= 0)
        return icons;
    // The height is the side of a square: 700 by 100 gives 7 icons, and a remainder is dropped.
    const int count = natural.width() / natural.height();
    for (int i = 0; i < count; ++i)
        icons.append(QIcon());
    for (const int side : sides) {
        if (side <= 0)
            continue;
        // For 7 icons at side 16 the strip is 112 by 16, and icon 2 starts at x = 32.
        const QImage strip = LoadUiImage(path, QSize(count * side, side));
        for (int i = 0; i < count; ++i)
            icons[i].addPixmap(QPixmap::fromImage(strip.copy(i * side, 0, side, side)));
    }
    return icons;
}
