#pragma once
// Web pages of the program opened in the desktop's browser, through the UI services.
// Thread safety: UI thread only.
#include <QString>

class QWidget;

// Opens the address with the desktop's handler; when that fails, a warning over `parent` names
// the address (OpenUrlOrTell).
void OpenUrl(QWidget* parent, const QString& address);

// The maker's home page: the web host of the settings (UiSettings.h) with "/".
QString HomePageAddress();
// OpenUrl of HomePageAddress().
void OpenHomePage(QWidget* parent);

// The setting that names the product page (beside the web host's, UiSettings.h).
inline constexpr char kSettingProductPage[] = "Web/ProductPage";

// The maker's pages of the Help category: help ("/mysql/backup/help/" on the web host), the
// product page (the setting kSettingProductPage, by default "/mysql/backup/" on the web host)
// and the contact page ("/contact/" on the web host).
QString HelpPageAddress();
QString ProductPageAddress();
QString ContactPageAddress();
