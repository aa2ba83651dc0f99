/*
 * Loads an image by its path's ending: SVG drawings are rendered, other formats are read and
 * scaled if needed.
 */
#include "uikit/UiResources.h"

#include <QPainter>
#include <QSvgRenderer>

QImage LoadUiImage(const QString& path, QSize size) {
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        const QSize target = size.isEmpty() ? renderer.defaultSize() : size;
        if (target.isEmpty())
            return {};
        QImage image(target, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        return image;
    }
    QImage image(path);
    if (image.isNull() || size.isEmpty() || image.size() == size)
        return image;
    // The proportions are not kept, so the result has exactly the size asked for.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
