#include "wizard/WizardDialogs.h"

#include "wizard/sheet/CreateTaskDlg.h"

void InstallWizardDialogs(CTaskDialogFactory& factory) {
    factory.createTask = [](QWidget* parent, int preselectedType,
                            const CTaskWindowCallbacks& window) {
        return ShowCreateTaskDialog(parent, preselectedType, window);
    };
    factory.createPrefilledTask = [](QWidget* parent, const CTaskRecord& prefilled,
                                     const CTaskWindowCallbacks& window) {
        return ShowCreateTaskDialog(parent, prefilled, window);
    };
}
