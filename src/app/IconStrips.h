#pragma once
// The main window's own images: square icons cut from drawings of the resources, and where
// they lie. Thread safety: UI thread only.
#include <QIcon>
#include <QList>
#include <QString>
#include <initializer_list>

// The task types' icons, one square per type 0 to 6.
inline constexpr char kTaskTypeIconStrip[] = ":/brisklyn/images/task-types.svg";
// The ribbon's command images, squares in the order of RibbonImageIndex (RibbonImages.h).
inline constexpr char kRibbonCommandStrip[] = ":/brisklyn/images/ribbon-commands.svg";

// The squares of a horizontal strip, left to right, each icon holding the square drawn at every
// size of `sides` (pixels); empty when the drawing cannot be read.
QList<QIcon> LoadIconStrip(const QString& path, std::initializer_list<int> sides);
