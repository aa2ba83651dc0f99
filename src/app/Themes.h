#pragma once
// The four colour themes of the program (commands 32831 to 32834): Qt's Fusion style with a
// palette each, kept for the next start in the user-interface settings.
// Thread safety: UI thread only.

// The theme applied last (32831 until one is).
int CurrentTheme();

// Applies the theme of `command` to the whole application; an unknown command leaves the look
// as it is but becomes the current theme. Nothing is stored (StoreTheme).
void ApplyTheme(int command);
// Stores `command` as the setting "ApplicationLook" of the settings' "Settings" group, for the
// next start. Only a window that may write (CDataFileGuard::MayWrite) stores it.
void StoreTheme(int command);

// The stored theme of the user-interface state, 32831 when none is stored.
int StoredTheme();
// Empties the user-interface state ("Settings" group) but for the theme: no window, bar or
// pane state of an earlier run survives a restart. Configuration values outside that group
// stay.
void ResetUiState(int theme);
