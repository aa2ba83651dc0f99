#pragma once
// The validation checks that pages and small dialogs share: each failure shows a warning box
// captioned "Brisklyn", puts the focus on the control to correct and returns false.
// Thread safety: UI thread only.
#include <QString>
#include <initializer_list>
#include <string>

#include "wizard/sheet/CheckedFormat.h"

class CTavoCustomDialog;

inline constexpr char kPleaseEnterText[] = "Please enter the %s.";
inline constexpr char kPleaseEnterNumberText[] = "Please enter a number between %d and %d into %s.";
inline constexpr char kPleaseSelectText[] = "Please select the %s.";
inline constexpr char kPleaseSelectFileText[] = "Please select or enter a valid file into %s.";
inline constexpr char kPleaseSelectFolderText[] = "Please select or enter a valid folder into %s.";

// A built-in message template filled in order (the template fits its values).
QString FormatMessage(const char* builtInTemplate, std::initializer_list<CFormatArg> args);

// Shows `text` as a warning and puts the focus on control `id`. Returns false.
bool RefuseField(CTavoCustomDialog& dialog, const QString& text, int id);

// True when the edit's text is not empty, holds only the digits 0 to 9 and its value lies in
// [lower, upper]; otherwise "Please enter a number between %d and %d into %s." with the bounds
// and the label.
bool CheckNumberField(CTavoCustomDialog& dialog, int id, int lower, int upper, const char* label);

// True when the combo box has a selection; otherwise "Please select the %s." with the label.
bool CheckSelection(CTavoCustomDialog& dialog, int id, const char* label);

// The text of an edit, or of the edit part of an editable combo box; "" for other controls.
QString FieldText(const CTavoCustomDialog& dialog, int id);

// True when the control's text is not empty; otherwise "Please enter the %s." with the label.
bool CheckRequiredField(CTavoCustomDialog& dialog, int id, const char* label);

// True when the text names a file that can be opened for reading (a folder is no file);
// otherwise "Please select or enter a valid file into %s." with the label.
bool CheckFileField(CTavoCustomDialog& dialog, int id, const char* label);
// Makes sure the folder `text` exists: it must be an absolute path (a relative one would land
// below whatever the working folder is); one trailing "/" is ignored; missing parents are
// created. 0 when the folder exists now, else an errno value.
int EnsureAbsoluteFolder(const std::string& text);

// Why a path typed or picked in a dialog cannot be kept for a task as the name the user meant,
// for a message: StoredPathProblem's reason (white space at an end), or, for a path that names
// nothing yet, that it holds U+FFFD, which dialogs show for the bytes of a name that are not
// UTF-8 (the name it stands for cannot be told). "" when it can be kept.
std::string DialogPathProblem(const std::string& path);

// Shows "This path cannot be used: <why>." when DialogPathProblem tells why, with the focus on
// control `id`, and returns false; true otherwise.
bool CheckDialogPath(CTavoCustomDialog& dialog, const std::string& path, int id);

// Creates the folder the edit names (its TextBytes: a stored path shown unchanged is that path),
// with its missing parents (EnsureAbsoluteFolder). True when it exists now; otherwise "Please
// select or enter a valid folder into %s." with the label, or the refusal of CheckDialogPath
// (before anything is made).
bool EnsureFolderField(CTavoCustomDialog& dialog, int id, const char* label);

// CheckFileField with the label "Private Key".
bool CheckPrivateKeyFile(CTavoCustomDialog& dialog, int id);

// True when the proxy has a host; otherwise "Please set the Options if you want to Use Proxy
// Server." with the focus on the proxy dialog's button `buttonId`.
bool CheckProxySettings(CTavoCustomDialog& dialog, const std::string& proxyHost, int buttonId);
