#include "app/DesktopLinks.h"

#include <QUrl>

#include "uikit/UiServices.h"
#include "uikit/UiSettings.h"

bool OpenUrl(const QString& address) {
    const QUrl url(address);
    return url.isValid() && UiServices().desktop->OpenUrl(url);
}

QString HomePageAddress() {
    QString host = WebHostSetting();
    if (!host.endsWith(u'/'))
        host += u'/';
    return host;
}

bool OpenHomePage() {
    return OpenUrl(HomePageAddress());
}
