#pragma once
// The application's shared small images and its two header fonts. The application fills them
// once at start-up (LoadIconAndFonts); the panes, the history and log dialogs, the wizard and
// the edit sheet read them, so the wizard needs nothing of the main window's library.
// Thread safety: UI thread only.
#include <QFont>
#include <QIcon>
#include <QList>

struct CAppResources {
    // The shared image list: 0 save, 1 load, 2 error, 3 information, 4 log.
    QList<QIcon> m_ImageList;
    // Header title (control 2111) and the line below it (control 2113).
    QFont m_BoldFont;
    QFont m_NormalFont;
};

// Indexes into m_ImageList.
enum AppImageIndex : int {
    kAppImageSave = 0,
    kAppImageLoad = 1,
    kAppImageError = 2,
    kAppImageInfo = 3,
    kAppImageLog = 4,
};

// The one set of the process. Its fonts are ready from the first call (Verdana 15 px bold and
// 13 px normal; Qt falls back to a near face where Verdana is missing); the image list stays
// empty until the application fills it.
CAppResources& AppResources();

// The icon at `index` of the shared list; a null icon when the list has none there.
QIcon AppImage(int index);
