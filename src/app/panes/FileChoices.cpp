/*
 * Hands both choosers to the files service and completes only a save name.
 */
#include "app/panes/FileChoices.h"

#include <QFileInfo>

#include "uikit/UiServices.h"

QString ChooseSaveFile(QWidget* parent, const QString& defaultName, const QString& extension,
                       const QString& filter) {
    QString path = UiServices().files->GetSaveFileName(parent, QString(), defaultName, filter);
    // A cancelled choice stays empty. With "txt", "report" becomes "report.txt", while
    // "report.log" is kept.
    if (!path.isEmpty() && !extension.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + extension;
    return path;
}

QString ChooseOpenFile(QWidget* parent, const QString& filter) {
    return UiServices().files->GetOpenFileName(parent, QString(), QString(), filter);
}
