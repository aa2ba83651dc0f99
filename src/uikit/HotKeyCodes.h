#pragma once
// The stored form of the global hot key and its Qt form. The options keep the key as a Windows
// virtual-key code (`Key`: 0x30-0x39 digits, 0x41-0x5A letters, 0x70-0x87 F1 to F24) and its
// modifiers as the hot-key control's bits (`CombinationKey`: 1 Shift, 2 Control, 4 Alt,
// 8 extended, which we give the Super key). The options page's hot-key control and the
// program's key grab both convert through this one table.
// Thread safety: pure functions.
#include <QKeyCombination>
#include <Qt>
#include <cstdint>

// The Qt key of a virtual-key code; Qt::Key_unknown for a code outside the table.
Qt::Key QtKeyFromVirtualKey(int32_t virtualKey);
// The virtual-key code of a Qt key; 0 for a key outside the table. Letters of either case map
// to their upper-case code.
int32_t VirtualKeyFromQtKey(int qtKey);

// Modifier bits (kHotKeyShift, kHotKeyCtrl, kHotKeyAlt, kHotKeyExtended) <-> Qt modifiers
// (Shift, Control, Alt, Meta). Other bits are ignored both ways.
Qt::KeyboardModifiers QtModifiersFromHotKeyBits(int32_t bits);
int32_t HotKeyBitsFromQtModifiers(Qt::KeyboardModifiers modifiers);

// The stored pair as one key combination (only the low byte of each value counts, as the
// options keep them); Qt::Key_unknown as its key when the key is outside the table.
QKeyCombination HotKeyCombination(int32_t virtualKey, int32_t modifierBits);
