#pragma once
// Paths of the program's own images in its Qt resources, and loading them at a size.
// Thread safety: LoadUiImage may run on any thread; the paths are constants.
#include <QImage>
#include <QSize>
#include <QString>

// The program icon (the application and the large icon of dialog headers).
inline constexpr char kProgramIcon[] = ":/brisklyn/images/brisklyn.svg";

// Reads an image of the resources (or any file): SVG drawings are rendered at `size`, or at
// their own size when `size` is empty; other formats are read and, when `size` is given,
// scaled to it. A null image when it cannot be read.
QImage LoadUiImage(const QString& path, QSize size = {});
