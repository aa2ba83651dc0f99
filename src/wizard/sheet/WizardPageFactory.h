#pragma once
// Makes the page object of a page kind for a sheet. The wizard and the edit sheet build their
// pages only through a factory, so every page kind has its one place here.
// Thread safety: UI thread only.
#include <functional>
#include <memory>

#include "wizard/sheet/WizardPage.h"
#include "wizard/sheet/WizardPageKinds.h"

// A page of the kind, a child of the sheet's window, not yet initialised; null for a kind that
// has no page class.
using WizardPageFactory =
    std::function<std::unique_ptr<CWizardPage>(WizardPageKind kind, ITaskRecordSheet& sheet)>;

// The program's pages.
std::unique_ptr<CWizardPage> CreateWizardPage(WizardPageKind kind, ITaskRecordSheet& sheet);
