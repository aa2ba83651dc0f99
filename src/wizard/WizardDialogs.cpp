#include "wizard/WizardDialogs.h"

void InstallWizardDialogs(CTaskDialogFactory& factory) {
    (void)factory;
}
