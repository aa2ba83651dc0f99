#pragma once
// The input checks of the option dialogs, one set for all of them. A check that fails shows
// its warning in a message box captioned "Brisklyn", puts the focus on the control it names
// and returns false; a check that passes shows nothing and returns true. The label and text
// arguments fill the templates word for word.
// Thread safety: UI thread only.
#include <QString>
#include <string>
#include <vector>

#include "model/OptionRecords.h"

class CTavoCustomDialog;

// The text of an edit, or of the edit part of an editable list; "" for any other control.
QString FieldText(const CTavoCustomDialog& dialog, int id);

// Shows `text` as a warning and puts the focus on the control `focusId`.
void ShowFieldWarning(CTavoCustomDialog& dialog, int focusId, const QString& text);

// True when `text` is one or more decimal digits whose value lies in [lower, upper]. A text
// too long for any integer is out of range, never cut or wrapped into it.
bool IsNumberInRange(const QString& text, int lower, int upper);

// "Please enter a number between %d and %d into %s." unless IsNumberInRange(the control's text).
bool CheckNumberField(CTavoCustomDialog& dialog, int id, int lower, int upper,
                      const QString& label);
// "Please select the %s." when the list has no selection.
bool CheckSelection(CTavoCustomDialog& dialog, int id, const QString& label);
// "Please enter the %s." when the control's text is empty.
bool CheckRequiredField(CTavoCustomDialog& dialog, int id, const QString& label);
// "Please select or enter a valid file into %s." unless the text names a file that can be
// opened for reading (a folder is no file).
bool CheckFileField(CTavoCustomDialog& dialog, int id, const QString& label);
// CheckFileField with the label "Private Key".
bool CheckPrivateKeyFile(CTavoCustomDialog& dialog, int id);
// "Please set the Options if you want to Use Proxy Server." with the focus on the proxy
// dialog's button `buttonId` when the proxy has no host.
bool CheckProxySettings(CTavoCustomDialog& dialog, const std::string& proxyHost, int buttonId);

// One address of a recipient list: letters, digits, "-", "_", "." and one "@"; it begins with
// anything of these but "@", has a letter or digit on both sides of the "@", and a "." in the
// part after it.
bool IsValidEmailItem(const QString& item);
// The control's text as ";"-separated addresses (one trailing ";" allowed); an empty text
// passes. The first address that fails: "Please enter %s into %s field %s." with what,
// field and hint.
bool CheckEmailAddress(CTavoCustomDialog& dialog, const QString& what, const QString& field,
                       const QString& hint, int id);
// The sender: one address, optionally followed by ";". A ";" anywhere else, or an address that
// CheckEmailAddress refuses, gives the From message.
bool CheckFromAddress(CTavoCustomDialog& dialog, int id);
// Trims blanks from both ends of the control's text and, when something is left that does not
// end with ";", appends one; the text goes back into the control.
void NormalizeAddressList(CTavoCustomDialog& dialog, int id);

// The recipient text of a list: each Address followed by ";".
QString FormatAddressList(const std::vector<CMailAddressItem>& list);
// The list of a recipient text: every piece before a ";" that is not empty becomes an entry
// whose Name is the piece up to its first "@" (the whole piece when it has none). Text after
// the last ";" is not taken.
std::vector<CMailAddressItem> ParseAddressList(const QString& text);
// The name of an address: the part before its first "@", the whole text when it has none.
std::string NameOfAddress(const std::string& address);
