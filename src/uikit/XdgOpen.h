#pragma once
// The desktop's own opener, xdg-open, run for a web address, a file or a folder and watched:
// it may end at once with a failure (no browser or file manager to hand the target to), and
// then says so only on its standard error.
// Thread safety: UI thread only.
#include <QString>
#include <functional>

// Hands `target` to xdg-open. True when it runs; `failed` (if any) is called later on the UI
// thread should it end with a failure within its first seconds while this program runs (a
// launcher that goes on with the program it started, and ends with it, is left alone). False
// when xdg-open cannot be started.
bool OpenWithXdgOpen(const QString& target, std::function<void()> failed);
