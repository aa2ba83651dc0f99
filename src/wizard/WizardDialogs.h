#pragma once
// The wizard library's entry for the program: puts its dialogs into the main window's seam.
// Thread safety: UI thread only.
#include "uikit/TaskDialogSeam.h"

// Fills every slot of `factory` that this library serves (create task, edit sheet, option
// dialogs, saved-connection manager); slots it does not serve are left as they are.
void InstallWizardDialogs(CTaskDialogFactory& factory);
