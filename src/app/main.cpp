// The desktop program: the application object of src/app with the wizard's dialogs put into
// its dialog seam. No command-line options of its own.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/TarnwellApp.h"
#include "platform/CoreDumps.h"
#include "platform/FreeMemory.h"
#include "wizard/WizardDialogs.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The window holds the passwords of the task list and the data files.
    ForbidCoreDumps();
    if (!HasDisplay()) {
        std::fputs(
            "brisklyn: no display (DISPLAY and WAYLAND_DISPLAY are unset); without one, tasks are "
            "made and run with brisklyn-bench make-task and run-task, or in the background by "
            "brisklyn-service\n",
            stderr);
        return kExitFailed;
    }
    // While no service runs them, every scheduled task's runs leave an allocator arena here.
    ShrinkArenasWhenFreed();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quennex"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QGuiApplication::setDesktopFileName(QStringLiteral("brisklyn"));

    CTarnwellApp app;
    InstallWizardDialogs(app.DialogFactory());
    if (!app.InitInstance())
        return app.ExitInstance(app.StartupExitCode());
    return app.ExitInstance(QApplication::exec());
}
