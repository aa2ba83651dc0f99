/*
 * Turns key presses into a stored pair of virtual-key code and modifier bits and shows that pair
 * as text. SetHotKey changes the pair, while ShowCombination changes only the text, so held
 * modifiers can be previewed without losing the stored key. Releasing a key draws the stored pair
 * again, which ends such a preview. A combination passes through event first, which claims it
 * ahead of shortcuts, and then reaches keyPressEvent.
 */
#include "wizard/options/HotKeyEdit.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "model/OptionRecords.h"
#include "uikit/HotKeyCodes.h"

namespace {

// The held modifiers as the start of a combination ("Ctrl+Alt+").
QString ModifierText(int32_t bits) {
    QString text;
    if (bits & kHotKeyCtrl)
        text += QStringLiteral("Ctrl+");
    if (bits & kHotKeyAlt)
        text += QStringLiteral("Alt+");
    if (bits & kHotKeyShift)
        text += QStringLiteral("Shift+");
    if (bits & kHotKeyExtended)
        text += QStringLiteral("Meta+");
    return text;
}

}  // namespace

CHotKeyEdit::CHotKeyEdit(QWidget* parent) : QLineEdit(parent) {
    // Typing must not edit the text directly: it only mirrors the pair.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    ShowCombination(0, 0);
}

void CHotKeyEdit::SetHotKey(int32_t virtualKey, int32_t modifierBits) {
    // Keeps the low byte only, so 0x170 is stored as 0x70.
    virtualKey_ = virtualKey & 0xFF;
    modifierBits_ = modifierBits & 0xFF;
    ShowCombination(virtualKey_, modifierBits_);
}

void CHotKeyEdit::ShowCombination(int32_t virtualKey, int32_t modifierBits) {
    const QString modifiers = ModifierText(modifierBits);
    if (virtualKey == 0) {
        setText(modifierBits == 0 ? QStringLiteral("None") : modifiers);
        return;
    }
    const Qt::Key key = QtKeyFromVirtualKey(virtualKey);
    if (key == Qt::Key_unknown) {
        // A code without a Qt key is shown as two hex digits: if 7 has none, 7 with Ctrl reads
        // "Ctrl+0x07".
        setText(modifiers + QStringLiteral("0x%1").arg(virtualKey, 2, 16, QLatin1Char('0')));
        return;
    }
    setText(QKeySequence(HotKeyCombination(virtualKey, modifierBits)).toString());
}

bool CHotKeyEdit::event(QEvent* event) {
    // Tab keeps moving the focus; every other key of a combination is ours.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab &&
            key->key() != Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the press to this control as an ordinary key
            // instead of firing a shortcut with the same keys. Escape is left out as well as Tab.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CHotKeyEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const int32_t bits = HotKeyBitsFromQtModifiers(event->modifiers());
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape ||
        key == Qt::Key_Return || key == Qt::Key_Enter) {
        // An ignored key goes on to the parent, so Return and Escape can still work the dialog.
        // The test looks at the key alone, so these keys cannot be recorded with modifiers either.
        event->ignore();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && bits == 0) {
        SetHotKey(0, 0);
        return;
    }
    // A key without a code gives 0 and is treated like a lone modifier: the stored pair stays, and
    // the release shows it again.
    const int32_t virtualKey = VirtualKeyFromQtKey(key);
    if (virtualKey != 0) {
        SetHotKey(virtualKey, bits);
    } else {
        // A modifier alone shows what is being held until the key comes.
        ShowCombination(0, bits);
    }
    event->accept();
}

void CHotKeyEdit::keyReleaseEvent(QKeyEvent* event) {
    ShowCombination(virtualKey_, modifierBits_);
    event->accept();
}
