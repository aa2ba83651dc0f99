/*
 * Turns a MySQL connection failure into a message and holds the caller in a modal error box until
 * it is closed.
 */
#include "wizard/connections/ConnectError.h"

#include "uikit/ErrorMsBox.h"

QString ConnectErrorText(unsigned int errorNumber, const QString& errorText) {
    // Both markers are filled in one pass, so a "%1" inside the error text stays as it is.
    return QStringLiteral("Failed to connect to the MySQL server!") +
           QStringLiteral("\n\nError NO. %1\n%2").arg(QString::number(errorNumber), errorText);
}

void ShowConnectError(QWidget* parent, unsigned int errorNumber, const QString& errorText) {
    CMyErrorMsBox box(ConnectErrorText(errorNumber, errorText), parent);
    box.exec();
}
