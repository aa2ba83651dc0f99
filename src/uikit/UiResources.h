#pragma once
// Paths of the program's own images in its Qt resources, and loading them at a size.
// Thread safety: LoadUiImage may run on any thread; the paths are constants.
#include <QImage>
#include <QSize>
#include <QString>

// The program icon (the application and the large icon of dialog headers).
inline constexpr char kProgramIcon[] = ":/brisklyn/images/brisklyn.svg";

// The splash picture, drawn stretched over the splash.
inline constexpr char kSplashPicture[] = ":/brisklyn/images/splash.svg";
// The application's shared small images: a strip of 16 x 16 images in the order of
// AppImageIndex (AppResources.h): save, load, error, information, log.
inline constexpr char kAppImages[] = ":/brisklyn/images/app-images.svg";

// The database tree's item images: a strip of 16 x 16 images, indexed as the selection pages
// expect (0 database, 1 procedures, 2 tables, 3 table structure, 5 triggers, 7 table records,
// 8 views, 10 functions, 11 events, 13 new contents, 72 the "please refresh" hint).
inline constexpr char kTreeItemImages[] = ":/brisklyn/images/tree-items.svg";
// The saved-connection manager's toolbar: 24 x 24 images for the commands 40600 to 40605
// (add, edit, copy, delete, move up, move down).
inline constexpr char kConnectionToolbarImages[] = ":/brisklyn/images/connection-toolbar.svg";
// Strips of four 24 x 24 button images (normal, hot, pushed, disabled).
inline constexpr char kButtonExport[] = ":/brisklyn/images/button-export.svg";
inline constexpr char kButtonDelete[] = ":/brisklyn/images/button-delete.svg";
inline constexpr char kButtonLogs[] = ":/brisklyn/images/button-logs.svg";
inline constexpr char kButtonRefresh[] = ":/brisklyn/images/button-refresh.svg";

// Reads an image of the resources (or any file): SVG drawings are rendered at `size`, or at
// their own size when `size` is empty; other formats are read and, when `size` is given,
// scaled to it. A null image when it cannot be read.
QImage LoadUiImage(const QString& path, QSize size = {});
