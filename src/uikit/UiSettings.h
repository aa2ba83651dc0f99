#pragma once
// Keys and defaults of the user-interface settings (QSettings). Thread safety: constants.
#include <QString>

// The web host of the program's help pages. The default is a reserved name that reaches no
// one: a build for release sets its own through the setting.
inline constexpr char kSettingWebHost[] = "Web/Host";
inline constexpr char kDefaultWebHost[] = "https://www.brisklyn.example";

// The page about connecting to a MySQL server, below the web host.
inline constexpr char kConnectHelpPath[] = "/mysql/backup/help/product/connect-mysql.php";

// The state of the user interface (windows, bars, panes) lives in this group and is dropped
// at every start but for the colour theme, kept there as "ApplicationLook" (a theme command,
// 32831 to 32834); configuration values such as the web host live outside it.
inline constexpr char kSettingUiStateGroup[] = "Settings";
inline constexpr char kSettingApplicationLook[] = "Settings/ApplicationLook";
inline constexpr int kDefaultApplicationLook = 32831;

// The web host from the settings, or the default.
QString WebHostSetting();
