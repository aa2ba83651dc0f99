#pragma once
// The busy commands of the main window: the wait cursor while they work, the normal cursor
// while they ask the user something, and bounded waits that keep the windows drawing.
// Thread safety: UI thread only.
#include <QString>
#include <chrono>
#include <functional>

class QWidget;

// Shows the wait cursor for its lifetime.
class CBusyCursor {
  public:
    CBusyCursor();
    ~CBusyCursor();
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};

// AppMessageBox with the normal cursor: a wait cursor of a busy command is lifted while the
// box is open.
int AskUser(QWidget* parent, const QString& text, unsigned style);

// Waits until `done` holds or `bound` has passed, letting the windows draw meanwhile (the
// user's input waits). True when `done` held.
bool WaitDrawing(const std::function<bool()>& done, std::chrono::milliseconds bound);
