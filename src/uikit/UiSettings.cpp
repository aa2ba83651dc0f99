/*
 * Reads the web host, treating an empty stored value as unset.
 */
#include "uikit/UiSettings.h"

#include <QSettings>

QString WebHostSetting() {
    const QString host = QSettings().value(QLatin1String(kSettingWebHost)).toString();
    return host.isEmpty() ? QString::fromLatin1(kDefaultWebHost) : host;
}
