#pragma once
// The save and open choosers of the panes and dialogs, through the UI services: a default file
// name, and a default extension added to a chosen name that has none.
// Thread safety: UI thread only.
#include <QString>

class QWidget;

// The chosen path, "" when cancelled. `extension` (without the dot, may be empty) is appended
// when the chosen name has no extension of its own.
QString ChooseSaveFile(QWidget* parent, const QString& defaultName, const QString& extension,
                       const QString& filter);
QString ChooseOpenFile(QWidget* parent, const QString& filter);
