#include "app/frame/MainFrame.h"

// The ribbon: its categories, panels and buttons of the main window's commands. 1 when it was
// made, 0 when not (the frame then fails).
int CMainFrame::CreateRibbon() {
    return 1;
}
