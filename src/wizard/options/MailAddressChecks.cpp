/*
 * Checks the sender and recipient texts of the mail options and converts recipient texts to and
 * from address lists. IsValidEmailItem judges one address; CheckEmailAddress splits a control's
 * text at ";" and applies it to the pieces, and CheckFromAddress first makes sure there is no
 * second piece. ParseAddressList takes only pieces closed by ";", so a typed text needs
 * NormalizeAddressList before it, or its last address is lost.
 */
#include "wizard/options/MailAddressChecks.h"

#include <QLineEdit>
#include <cstring>

#include "uikit/TavoCustomDialog.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

constexpr char kEnterAddressesText[] = "Please enter %s into %s field %s.";
constexpr char kAddressFirstCharacters[] =
    "-_.0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kAddressCharacters[] =
    "-_.@0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsOneOf(QChar c, const char* set) {
    // The range tests must come before strchr: it would also find the terminating zero, and the
    // cast to char would cut U+0141 down to "A".
    return c.unicode() < 0x80 && c.unicode() != 0 && std::strchr(set, char(c.unicode())) != nullptr;
}

bool IsAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

}  // namespace

bool IsValidEmailItem(const QString& item) {
    if (item.isEmpty() || !IsOneOf(item[0], kAddressFirstCharacters))
        return false;
    for (QChar c : item) {
        if (!IsOneOf(c, kAddressCharacters))
            return false;
    }
    const qsizetype at = item.indexOf(u'@');
    if (at < 0 || item.count(u'@') != 1 || !item.contains(u'.'))
        return false;
    // The position tests come first so that neither index leaves the text: "a@" has `at` 1 and
    // size 2, and at + 1 >= 2 stops it before item[2] is read.
    if (at == 0 || at + 1 >= item.size() || !IsAsciiLetterOrDigit(item[at - 1]) ||
        !IsAsciiLetterOrDigit(item[at + 1])) {
        return false;
    }
    return item.mid(at + 1).contains(u'.');
}

bool CheckEmailAddress(CTavoCustomDialog& dialog, const char* what, const char* field,
                       const char* hint, int id) {
    QString text = FieldText(dialog, id);
    if (text.isEmpty())
        return true;
    if (text.endsWith(u';'))
        text.chop(1);
    for (const QString& item : text.split(u';')) {
        if (!IsValidEmailItem(item)) {
            return RefuseField(dialog, FormatMessage(kEnterAddressesText, {what, field, hint}), id);
        }
    }
    return true;
}

bool CheckFromAddress(CTavoCustomDialog& dialog, int id) {
    const char* what = "a valid email addresse";
    const QString text = FieldText(dialog, id);
    const qsizetype semicolon = text.indexOf(u';');
    if (semicolon >= 0 && semicolon != text.size() - 1)
        return RefuseField(dialog, FormatMessage(kEnterAddressesText, {what, "From", ""}), id);
    return CheckEmailAddress(dialog, what, "From", "", id);
}

void NormalizeAddressList(CTavoCustomDialog& dialog, int id) {
    QString text = FieldText(dialog, id).trimmed();
    // An empty text stays empty, so a field left blank does not turn into a lone ";".
    if (!text.isEmpty() && !text.endsWith(u';'))
        text += u';';
    if (auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id)))
        edit->setText(text);
}

QString FormatAddressList(const std::vector<CMailAddressItem>& list) {
    QString text;
    for (const CMailAddressItem& item : list)
        text += QString::fromStdString(item.Address) + u';';
    return text;
}

std::string NameOfAddress(const std::string& address) {
    const size_t at = address.find('@');
    return at == std::string::npos ? address : address.substr(0, at);
}

std::vector<CMailAddressItem> ParseAddressList(const QString& text) {
    std::vector<CMailAddressItem> list;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(u';'); end >= 0; end = text.indexOf(u';', start)) {
        const QString piece = text.mid(start, end - start);
        start = end + 1;
        if (piece.isEmpty())
            continue;
        CMailAddressItem item;
        item.Address = piece.toStdString();
        item.Name = NameOfAddress(item.Address);
        list.push_back(std::move(item));
    }
    return list;
}
