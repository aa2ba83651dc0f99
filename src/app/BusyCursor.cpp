/*
 * Qt stacks override cursors: the class pushes one entry and pops it, AskUser empties the stack
 * around a message box and refills it, and WaitDrawing polls a condition between rounds of event
 * handling.
 */
#include "app/BusyCursor.h"

#include <QApplication>
#include <thread>

#include "uikit/UiServices.h"

CBusyCursor::CBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CBusyCursor::~CBusyCursor() {
    QApplication::restoreOverrideCursor();
}

int AskUser(QWidget* parent, const QString& text, unsigned style) {
    int lifted = 0;
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
        ++lifted;
    }
    const int answer = AppMessageBox(parent, text, style);
    // As many entries go back as were lifted, so each CBusyCursor still alive has one to pop.
    for (; lifted > 0; --lifted)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    return answer;
}

bool WaitDrawing(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // Tested after done(), so even a zero bound checks the condition once.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
