#pragma once
// The pages of the edit sheet by task type, each with the name its page list shows: the
// wizard's pages without the welcome, information and backup-files-view pages.
// Thread safety: constants and pure functions.
#include <vector>

#include "wizard/sheet/WizardPageKinds.h"

struct CEditPageEntry {
    WizardPageKind kind;
    const char* name;  // shown in the page list as it stands
};

// The edit sheet's pages of a task type (0 to 6) in page order; empty for any other value.
const std::vector<CEditPageEntry>& EditPagesOfType(int taskType);

// The page list's name of the recovery page, listed only while a restore from backup files
// restores selected items.
inline constexpr char kRecoveryDbsPageName[] = "Recovery Databases";
