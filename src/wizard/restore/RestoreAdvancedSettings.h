#pragma once
// Where the add-backup-files page's "Advanced Settings..." button opens the restore's advanced
// settings (dialog 266, built with the option dialogs).
// Thread safety: UI thread only.
#include "model/SelectionRecords.h"

class QWidget;

// Opens the dialog modally on a copy of `settings` and writes the copy back only after OK.
// True when the settings were changed through OK.
bool EditRestoreAdvancedSettings(QWidget* parent, CDumpAdvancedSettings& settings);
