#pragma once
// The global hot key that brings the main window back (hot key id 1001): on X11 a
// passive grab of the key on the root window, with NumLock and CapsLock in any state, seen
// through a native event filter. Where there is no X11 connection (Wayland, the offscreen
// platform of the tests) registering fails quietly and the key does nothing.
// Thread safety: UI thread only.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

// The X11 key symbol of a stored virtual-key code (Key of the options), through the one table
// of HotKeyCodes.h: letters as their lower-case symbols, digits, F1 to F24. 0 outside it.
uint32_t X11KeySymFromVirtualKey(int32_t virtualKey);
// The X11 modifier mask of the stored modifier bits (CombinationKey): Shift, Control, Alt as
// Mod1 and the extended bit as Super (Mod4). Other bits are ignored.
uint16_t X11ModifiersFromHotKeyBits(int32_t bits);

class CGlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

  public:
    explicit CGlobalHotKey(QObject* parent = nullptr);
    ~CGlobalHotKey() override;

    // Gives up the key held, then grabs `virtualKey` with the modifier bits. True when the grab
    // holds; false when there is no X11 connection, the key is outside the table or another
    // program holds it.
    bool Register(int32_t virtualKey, int32_t modifierBits);
    void Unregister();
    bool IsRegistered() const { return keycode_ != 0; }

    // Sees the key's presses (and lets Qt handle them as well).
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    // The key was pressed.
    void activated();

  private:
    uint8_t keycode_ = 0;  // 0: nothing grabbed
    uint16_t modifiers_ = 0;
};

// RegisterGlobalHotKey: gives up the key `hotKey` holds and grabs the options'
// key (flags = CombinationKey, key = Key). A failure is ignored.
void RegisterGlobalHotKey(CGlobalHotKey& hotKey, int32_t flags, int32_t key);
