/*
 * Converts hot keys between stored numbers and Qt values by searching two constant tables, one of
 * key ranges and one of modifier bits. Both directions read the same tables, so a new entry takes
 * effect both ways.
 */
#include "uikit/HotKeyCodes.h"

#include "model/OptionRecords.h"

namespace {

// The ranges of the table: virtual-key code, its first Qt key and how many follow.
struct TKeyRange {
    int32_t firstVirtualKey;
    int firstQtKey;
    int count;
};
// Within a range both numberings must rise by one per key, because only the offset from the first
// key is carried over. Ranges must not overlap, as the first match wins.
constexpr TKeyRange kKeyRanges[] = {
    {0x30, Qt::Key_0, 10},
    {0x41, Qt::Key_A, 26},
    {0x70, Qt::Key_F1, 24},
};

struct TModifier {
    int32_t bit;
    Qt::KeyboardModifier qt;
};
constexpr TModifier kModifiers[] = {
    {kHotKeyShift, Qt::ShiftModifier},
    {kHotKeyCtrl, Qt::ControlModifier},
    {kHotKeyAlt, Qt::AltModifier},
    {kHotKeyExtended, Qt::MetaModifier},
};

}  // namespace

// 0x42 lies one past 0x41, so it gives Key_A + 1, which is Key_B.
Qt::Key QtKeyFromVirtualKey(int32_t virtualKey) {
    for (const TKeyRange& range : kKeyRanges) {
        if (virtualKey >= range.firstVirtualKey && virtualKey < range.firstVirtualKey + range.count)
            return static_cast<Qt::Key>(range.firstQtKey + (virtualKey - range.firstVirtualKey));
    }
    return Qt::Key_unknown;
}

int32_t VirtualKeyFromQtKey(int qtKey) {
    // Lower-case letters are shifted first: 'b' (98) becomes 66, which the table turns into 0x42.
    if (qtKey >= 'a' && qtKey <= 'z')
        qtKey -= 'a' - 'A';
    for (const TKeyRange& range : kKeyRanges) {
        if (qtKey >= range.firstQtKey && qtKey < range.firstQtKey + range.count)
            return range.firstVirtualKey + (qtKey - range.firstQtKey);
    }
    return 0;
}

Qt::KeyboardModifiers QtModifiersFromHotKeyBits(int32_t bits) {
    Qt::KeyboardModifiers modifiers;
    for (const TModifier& modifier : kModifiers) {
        if (bits & modifier.bit)
            modifiers |= modifier.qt;
    }
    return modifiers;
}

int32_t HotKeyBitsFromQtModifiers(Qt::KeyboardModifiers modifiers) {
    int32_t bits = 0;
    for (const TModifier& modifier : kModifiers) {
        if (modifiers & modifier.qt)
            bits |= modifier.bit;
    }
    return bits;
}

QKeyCombination HotKeyCombination(int32_t virtualKey, int32_t modifierBits) {
    // Masking comes before the lookup: 0x142 is read as 0x42.
    return QKeyCombination(QtModifiersFromHotKeyBits(modifierBits & 0xFF),
                           QtKeyFromVirtualKey(virtualKey & 0xFF));
}
