#pragma once
// Notes on options that the program keeps but does not act on: the short line beside an option
// that is stored with a task or a connection but that no run applies, and the hover text of the
// connection kinds only Windows has. Their texts are the interface strings of the "Common"
// section.
// Thread safety: UI thread only.
#include <QString>

class QLabel;
class QWidget;

// Ids of the texts in the "Common" section.
inline constexpr unsigned kIdNotAppliedNote = 40901;
inline constexpr unsigned kIdWindowsOnlyConnection = 40902;
inline constexpr unsigned kIdNoUploadNote = 40903;

// A small, dimmed label saying that runs do not apply the option it stands beside; with
// kIdNoUploadNote, that runs upload no backup file (for the FTP settings as a whole).
QLabel* MakeNotAppliedNote(QWidget* parent, unsigned textId = kIdNotAppliedNote);
// `option` with that note beside it, in a row of their own (a widget of `option`'s parent that
// takes `option` in), for a layout cell.
QWidget* WithNotAppliedNote(QWidget* option);

// Says that shared memory and named pipes are Windows connection kinds.
QString WindowsOnlyConnectionText();
