#include "wizard/selection/DatabaseListError.h"

#include "uikit/ErrorMsBox.h"

QString DatabaseListErrorText(unsigned int errorNumber, const QString& errorText, int kind) {
    const char* first = kind == kDatabaseListRefresh ? "Failed to refresh the database list!"
                        : kind == kDatabaseListFetch
                            ? "Failed to retrieve the database information!"
                            : "Failed to connect to the MySQL server!";
    return QString::fromUtf8(first) +
           QStringLiteral("\n\nError NO. %1\n%2").arg(QString::number(errorNumber), errorText);
}

void ShowDatabaseListError(QWidget* parent, unsigned int errorNumber, const QString& errorText,
                           int kind) {
    CMyErrorMsBox box(DatabaseListErrorText(errorNumber, errorText, kind), parent);
    box.exec();
}
