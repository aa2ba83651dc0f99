#pragma once
// The e-mail pieces of the SMTP options: the checks of the sender and recipient texts (each
// failure shows its warning captioned "Brisklyn", puts the focus on the control and returns
// false), and the conversions between a recipient text and a list of CMailAddressItem.
// Thread safety: UI thread only.
#include <QString>
#include <string>
#include <vector>

#include "model/OptionRecords.h"

class CTavoCustomDialog;

// One address of a recipient list: letters, digits, "-", "_", "." and one "@"; it begins with
// anything of these but "@", has a letter or digit on both sides of the "@", and a "." in the
// part after it.
bool IsValidEmailItem(const QString& item);
// The control's text as ";"-separated addresses (one trailing ";" allowed); an empty text
// passes. The first address that fails: "Please enter %s into %s field %s." with what,
// field and hint.
bool CheckEmailAddress(CTavoCustomDialog& dialog, const char* what, const char* field,
                       const char* hint, int id);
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
