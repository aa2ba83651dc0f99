/*
 * Builds the addresses of the program's web pages from the web host setting and opens them through
 * the UI services.
 */
#include "app/DesktopLinks.h"

#include <QSettings>
#include <QUrl>

#include "uikit/UiServices.h"
#include "uikit/UiSettings.h"

void OpenUrl(QWidget* parent, const QString& address) {
    OpenUrlOrTell(parent, QUrl(address));
}

QString HomePageAddress() {
    QString host = WebHostSetting();
    // Adds a slash only where none ends the host; an empty setting yields "/".
    if (!host.endsWith(u'/'))
        host += u'/';
    return host;
}

void OpenHomePage(QWidget* parent) {
    OpenUrl(parent, HomePageAddress());
}

namespace {

QString WebHostPage(const char* path) {
    QString host = WebHostSetting();
    // The paths passed in begin with a slash, so all trailing ones of the host go first: a host
    // ending in "//" still gives a single slash at the join.
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + QLatin1String(path);
}

}  // namespace

QString HelpPageAddress() {
    return WebHostPage("/mysql/backup/help/");
}

QString ProductPageAddress() {
    const QString page = QSettings().value(QLatin1String(kSettingProductPage)).toString();
    return page.isEmpty() ? WebHostPage("/mysql/backup/") : page;
}

QString ContactPageAddress() {
    return WebHostPage("/contact/");
}
