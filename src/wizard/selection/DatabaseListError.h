#pragma once
// The error box of the database selection page when the server could not be reached or could
// not list what was asked for.
// Thread safety: UI thread only.
#include <QString>

class QWidget;

// What failed.
enum DatabaseListErrorKind : int {
    kDatabaseListConnect = 0,  // "Failed to connect to the MySQL server!"
    kDatabaseListRefresh = 1,  // "Failed to refresh the database list!"
    kDatabaseListFetch = 2,    // "Failed to retrieve the database information!"
};

// The kind's first line, then "\n\nError NO. %d\n%s" with the client library's error number
// and text.
QString DatabaseListErrorText(unsigned int errorNumber, const QString& errorText, int kind);

// Shows DatabaseListErrorText modally in the error box (CMyErrorMsBox) over `parent`.
void ShowDatabaseListError(QWidget* parent, unsigned int errorNumber, const QString& errorText,
                           int kind);
