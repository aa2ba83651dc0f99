#pragma once
// Keys and defaults of the user-interface settings (QSettings). Thread safety: constants.
#include <QString>

// The web host of the program's help pages. The default is a reserved name that reaches no
// one: a build for release sets its own through the setting.
inline constexpr char kSettingWebHost[] = "Web/Host";
inline constexpr char kDefaultWebHost[] = "https://www.brisklyn.example";

// The page about connecting to a MySQL server, below the web host.
inline constexpr char kConnectHelpPath[] = "/mysql/backup/help/product/connect-mysql.php";

// The web host from the settings, or the default.
QString WebHostSetting();
