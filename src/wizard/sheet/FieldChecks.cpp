#include "wizard/sheet/FieldChecks.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "uikit/TavoCustomDialog.h"
#include "uikit/UiServices.h"

QString FormatMessage(const char* builtInTemplate, std::initializer_list<CFormatArg> args) {
    QString out;
    FillFormat(QString::fromUtf8(builtInTemplate), args, out);
    return out;
}

bool RefuseField(CTavoCustomDialog& dialog, const QString& text, int id) {
    AppMessageBox(&dialog, text, kMbOk | kMbIconWarning);
    dialog.GotoControl(id);
    return false;
}

bool CheckNumberField(CTavoCustomDialog& dialog, int id, int lower, int upper, const char* label) {
    const auto* edit = qobject_cast<QLineEdit*>(dialog.Control(id));
    const QString text = edit ? edit->text() : QString();
    bool digitsOnly = !text.isEmpty();
    long long value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            digitsOnly = false;
            break;
        }
        // Beyond the upper bound the exact value no longer matters.
        value = std::min<long long>(value * 10 + (c.unicode() - u'0'), 1LL << 40);
    }
    if (digitsOnly && value >= lower && value <= upper)
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseEnterNumberText, {lower, upper, label}), id);
}

bool CheckSelection(CTavoCustomDialog& dialog, int id, const char* label) {
    const auto* combo = qobject_cast<QComboBox*>(dialog.Control(id));
    if (combo && combo->currentIndex() >= 0)
        return true;
    return RefuseField(dialog, FormatMessage(kPleaseSelectText, {label}), id);
}
