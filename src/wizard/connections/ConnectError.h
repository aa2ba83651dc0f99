#pragma once
// The box that tells the user a MySQL connection failed: the connection page's test, the
// server pages' database lists and the connect-and-collect dialog show it.
// Thread safety: UI thread only.
#include <QString>

class QWidget;

// "Failed to connect to the MySQL server!\n\nError NO. %d\n%s" with the client library's
// error number and text.
QString ConnectErrorText(unsigned int errorNumber, const QString& errorText);

// Shows ConnectErrorText modally in the error box (CMyErrorMsBox) over `parent`.
void ShowConnectError(QWidget* parent, unsigned int errorNumber, const QString& errorText);
