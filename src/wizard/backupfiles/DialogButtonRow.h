#pragma once
// The OK and Cancel buttons of the small dialogs, at the right end of a row of their own, OK the
// default button.
// Thread safety: UI thread only.
class CTavoCustomDialog;
class QVBoxLayout;

void AddOkCancelRow(CTavoCustomDialog* dialog, QVBoxLayout* layout);
