#pragma once
// The parts of a main-window interface string: ribbon, status-bar and tray texts are split at
// "\n" into their text, description, key tip and so on.
// Thread safety: UI thread only.
#include <QString>
#include <QStringList>

// The "\n"-separated pieces of the text of `id` in the named section, at least `count` of
// them (missing ones empty).
QStringList UiStringPieces(const QString& section, int id, int count);

// The name of the section of the ribbon's texts.
inline const QString kRibbonSection = QStringLiteral("RibbonBar");
