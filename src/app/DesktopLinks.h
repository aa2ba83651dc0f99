#pragma once
// Web pages of the program opened in the desktop's browser, through the UI services.
// Thread safety: UI thread only.
#include <QString>

// Opens the address with the desktop's handler. True when one took it.
bool OpenUrl(const QString& address);

// The maker's home page: the web host of the settings (UiSettings.h) with "/".
QString HomePageAddress();
// OpenUrl of HomePageAddress().
bool OpenHomePage();
