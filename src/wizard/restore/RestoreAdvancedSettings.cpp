#include "wizard/restore/RestoreAdvancedSettings.h"

// The option dialogs are not part of this library yet: until they are, the button changes
// nothing. Once they are, this is RunRestoreAdvancedOptions(parent, settings).
bool EditRestoreAdvancedSettings(QWidget* /*parent*/, CDumpAdvancedSettings& /*settings*/) {
    return false;
}
