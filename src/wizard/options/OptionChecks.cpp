/*
 * Reads control text through FieldText, tests it, and on failure sends the message and focus
 * through ShowFieldWarning. The string tests, such as IsNumberInRange and IsValidEmailItem, touch
 * no control, so the Check functions add only the reading and the warning. Recipient texts pass
 * between control and records as ";"-terminated lists: NormalizeAddressList supplies the last ";"
 * that ParseAddressList needs, and FormatAddressList writes the same form back.
 */
#include "wizard/options/OptionChecks.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstring>

#include "uikit/NumberEdits.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiServices.h"

namespace {

// The same set as kAddressCharacters without "@", so an address that starts with "@" fails on its
// first character.
constexpr char kAddressFirstCharacters[] =
    "-_.0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kAddressCharacters[] =
    "-_.@0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsOneOf(QChar c, const char* set) {
    // The range test comes before the narrowing to char, which would otherwise turn U+0141 into
    // 0x41 and accept it as "A". Zero is excluded because strchr also finds the terminating null
    // of the set.
    return c.unicode() < 0x80 && c.unicode() != 0 && std::strchr(set, char(c.unicode())) != nullptr;
}

bool IsAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

}  // namespace

// A list that is not editable gives "" even when an item is selected, so CheckRequiredField
// refuses it; CheckSelection is the test for such lists.
QString FieldText(const CTavoCustomDialog& dialog, int id) {
    QWidget* control = dialog.Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->isEditable() ? combo->currentText() : QString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return plain->toPlainText();
    return {};
}

void ShowFieldWarning(CTavoCustomDialog& dialog, int focusId, const QString& text) {
    AppMessageBox(&dialog, text, kMbOk | kMbIconWarning);
    dialog.GotoControl(focusId);
}

bool IsNumberInRange(const QString& text, int lower, int upper) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // Compares with ASCII digits, so digits of other scripts are refused. A sign is refused
        // too: "-5" fails even when lower is negative.
        if (c < u'0' || c > u'9')
            return false;
    }
    // A value too large for 32 bits reads as the largest one, above every upper bound an int
    // can give, so it is refused rather than wrapped into the range.
    const int64_t value = ReadUnsignedDecimal(text);
    return value >= lower && value <= upper;
}

bool CheckNumberField(CTavoCustomDialog& dialog, int id, int lower, int upper,
                      const QString& label) {
    if (IsNumberInRange(FieldText(dialog, id), lower, upper))
        return true;
    ShowFieldWarning(dialog, id,
                     QStringLiteral("Please enter a number between %1 and %2 into %3.")
                         .arg(lower)
                         .arg(upper)
                         .arg(label));
    return false;
}

bool CheckSelection(CTavoCustomDialog& dialog, int id, const QString& label) {
    auto* combo = qobject_cast<QComboBox*>(dialog.Control(id));
    // A missing control or one that is no list fails in the same way as a list whose index is -1.
    if (combo && combo->currentIndex() >= 0)
        return true;
    ShowFieldWarning(dialog, id, QStringLiteral("Please select the %1.").arg(label));
    return false;
}

bool CheckRequiredField(CTavoCustomDialog& dialog, int id, const QString& label) {
    if (!FieldText(dialog, id).isEmpty())
        return true;
    ShowFieldWarning(dialog, id, QStringLiteral("Please enter the %1.").arg(label));
    return false;
}

bool CheckFileField(CTavoCustomDialog& dialog, int id, const QString& label) {
    const QString path = FieldText(dialog, id);
    // isFile() turns away folders and missing paths; the trial open then finds files that exist
    // but cannot be read. The QFile closes itself when the block ends.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return true;
    }
    ShowFieldWarning(dialog, id,
                     QStringLiteral("Please select or enter a valid file into %1.").arg(label));
    return false;
}

bool CheckPrivateKeyFile(CTavoCustomDialog& dialog, int id) {
    return CheckFileField(dialog, id, QStringLiteral("Private Key"));
}

// Tests the stored host instead of a control, since the host is edited in the proxy dialog; the
// focus therefore goes to the button that opens it.
bool CheckProxySettings(CTavoCustomDialog& dialog, const std::string& proxyHost, int buttonId) {
    if (!proxyHost.empty())
        return true;
    ShowFieldWarning(dialog, buttonId,
                     QStringLiteral("Please set the Options if you want to Use Proxy Server."));
    return false;
}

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
    if (at == 0 || at + 1 >= item.size() || !IsAsciiLetterOrDigit(item[at - 1]) ||
        !IsAsciiLetterOrDigit(item[at + 1])) {
        return false;
    }
    // The earlier test for "." looks at the whole item; this one requires it after the "@".
    // "a.b@c" passes the first and fails here.
    return item.mid(at + 1).contains(u'.');
}

bool CheckEmailAddress(CTavoCustomDialog& dialog, const QString& what, const QString& field,
                       const QString& hint, int id) {
    QString text = FieldText(dialog, id);
    if (text.isEmpty())
        return true;
    if (text.endsWith(u';'))
        text.chop(1);
    for (const QString& item : text.split(u';')) {
        if (!IsValidEmailItem(item)) {
            ShowFieldWarning(
                dialog, id,
                QStringLiteral("Please enter %1 into %2 field %3.").arg(what, field, hint));
            return false;
        }
    }
    return true;
}

bool CheckFromAddress(CTavoCustomDialog& dialog, int id) {
    const QString what = QStringLiteral("a valid email addresse");
    const QString field = QStringLiteral("From");
    const QString text = FieldText(dialog, id);
    const qsizetype semicolon = text.indexOf(u';');
    if (semicolon >= 0 && semicolon != text.size() - 1) {
        ShowFieldWarning(dialog, id,
                         QStringLiteral("Please enter %1 into %2 field %3.").arg(what, field, ""));
        return false;
    }
    return CheckEmailAddress(dialog, what, field, QString(), id);
}

void NormalizeAddressList(CTavoCustomDialog& dialog, int id) {
    QString text = FieldText(dialog, id).trimmed();
    if (!text.isEmpty() && !text.endsWith(u';'))
        text += u';';
    if (auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id)))
        edit->setText(text);
}

QString FormatAddressList(const std::vector<CMailAddressItem>& list) {
    QString text;
    // Name is not written, so a list that goes through this text and ParseAddressList comes back
    // with names derived from the addresses.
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
