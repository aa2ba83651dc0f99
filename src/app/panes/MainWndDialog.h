#pragma once
// CMainWndDialog: the base of the main window's pane dialogs (the task list and the docked
// panes): a dialog of its template that lives inside the main window and never closes.
// Thread safety: UI thread only.
#include "uikit/TavoCustomDialog.h"

class CMainWndDialog : public CTavoCustomDialog {
  public:
    explicit CMainWndDialog(unsigned templateId, QWidget* parent = nullptr)
        : CTavoCustomDialog(templateId, parent, Mode::kChild) {}
};
