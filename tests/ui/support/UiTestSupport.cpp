/*
 * Keeps the two name-to-factory maps in function-local statics, so a registrar that runs during
 * static initialisation of another source file finds its map already built, and saves a widget's
 * screenshot on request.
 */
#include <QApplication>
#include <QDir>
#include <QWidget>

#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"

std::map<QString, UiTestFactory>& UiTestRegistry() {
    static std::map<QString, UiTestFactory> registry;
    return registry;
}

void SaveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("BRISKLYN_UI_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    if (!widget->isVisible())
        widget->show();
    // Runs the queued show and layout events before the grab.
    QApplication::processEvents();
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

std::map<QString, UiDialogFactory>& UiDialogCatalog() {
    static std::map<QString, UiDialogFactory> catalog;
    return catalog;
}
