/*
 * Builds and shows the message for a failed database list request, worded by the kind of request.
 */
#include "wizard/selection/DatabaseListError.h"

#include "uikit/ErrorMsBox.h"
#include "wizard/connections/ConnectError.h"

QString DatabaseListErrorText(unsigned int errorNumber, const QString& errorText, int kind) {
    // Any other kind is reported as a connection error.
    if (kind != kDatabaseListRefresh && kind != kDatabaseListFetch)
        return ConnectErrorText(errorNumber, errorText);
    const char* first = kind == kDatabaseListRefresh
                            ? "Failed to refresh the database list!"
                            : "Failed to retrieve the database information!";
    // Both values go into one arg call, so a "%1" inside the error text is not itself replaced.
    return QString::fromUtf8(first) +
           QStringLiteral("\n\nError NO. %1\n%2").arg(QString::number(errorNumber), errorText);
}

void ShowDatabaseListError(QWidget* parent, unsigned int errorNumber, const QString& errorText,
                           int kind) {
    CMyErrorMsBox box(DatabaseListErrorText(errorNumber, errorText, kind), parent);
    box.exec();
}
