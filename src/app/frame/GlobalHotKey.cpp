/*
 * Turns a stored virtual key and modifier bits into passive X11 key grabs on the root window, and
 * reports a press of that key as a signal. Register translates the key to a key symbol, finds its
 * key code in the server's keyboard mapping and grabs it once for each lock-key state. A grab that
 * holds is remembered in keycode_ and modifiers_, which nativeEventFilter compares with incoming
 * key presses and Unregister needs to release the same grabs. A key code of 0 marks the idle state
 * throughout.
 */
#include "app/frame/GlobalHotKey.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "model/OptionRecords.h"
#include "uikit/HotKeyCodes.h"

namespace {

// X11 key symbols of the table's ranges.
constexpr uint32_t kXkDigit0 = 0x30;
constexpr uint32_t kXkLetterA = 0x61;  // lower-case a
constexpr uint32_t kXkF1 = 0xffbe;

// The modifiers that decide a match; NumLock (Mod2) and CapsLock (Lock) may be in any state.
constexpr uint16_t kMatchedModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// X11 matches a grab's modifiers exactly, so each lock state needs a grab of its own: neither
// lock, CapsLock, NumLock and both.
constexpr uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Null without an application object or on a platform other than X11; callers must check it.
xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The first key code whose symbols hold `keysym`; 0 when none does.
uint8_t KeycodeOf(xcb_connection_t* connection, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> mapping(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)),
            nullptr));
    if (!mapping)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int key = 0; key < count; ++key) {
        // The symbols lie in one flat array, perKey for each key code: with perKey 7 and first 8,
        // key code 38 is key 30 and owns entries 210 to 216.
        for (int i = 0; i < perKey; ++i) {
            if (symbols[key * perKey + i] == keysym)
                return uint8_t(first + key);
        }
    }
    return 0;
}

void UngrabAll(xcb_connection_t* connection, uint8_t keycode, uint16_t modifiers) {
    const xcb_window_t root = RootWindow(connection);
    for (const uint16_t extra : kIgnoredModifiers)
        xcb_ungrab_key(connection, keycode, root, modifiers | extra);
    // Ungrab requests wait in xcb's output buffer; without the flush the server could keep the key
    // grabbed for a while.
    xcb_flush(connection);
}

}  // namespace

uint32_t X11KeySymFromVirtualKey(int32_t virtualKey) {
    const int key = QtKeyFromVirtualKey(virtualKey);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return kXkDigit0 + uint32_t(key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return kXkLetterA + uint32_t(key - Qt::Key_A);
    // F5 lies 4 above F1, which gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return kXkF1 + uint32_t(key - Qt::Key_F1);
    return 0;
}

uint16_t X11ModifiersFromHotKeyBits(int32_t bits) {
    uint16_t mask = 0;
    if (bits & kHotKeyShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (bits & kHotKeyCtrl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (bits & kHotKeyAlt)
        mask |= XCB_MOD_MASK_1;
    if (bits & kHotKeyExtended)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

CGlobalHotKey::CGlobalHotKey(QObject* parent) : QObject(parent) {
    if (qGuiApp)
        qGuiApp->installNativeEventFilter(this);
}

CGlobalHotKey::~CGlobalHotKey() {
    Unregister();
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool CGlobalHotKey::Register(int32_t virtualKey, int32_t modifierBits) {
    Unregister();
    xcb_connection_t* connection = X11Connection();
    const uint32_t keysym = X11KeySymFromVirtualKey(virtualKey & 0xFF);
    if (connection == nullptr || keysym == 0)
        return false;
    const uint8_t keycode = KeycodeOf(connection, keysym);
    const xcb_window_t root = RootWindow(connection);
    // Key code 0 must not reach the grab: X11 reads it there as any key.
    if (keycode == 0 || root == XCB_WINDOW_NONE)
        return false;
    const uint16_t modifiers = X11ModifiersFromHotKeyBits(modifierBits & 0xFF);
    bool grabbed = true;
    for (const uint16_t extra : kIgnoredModifiers) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, root, modifiers | extra, keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer, since a combination held by another client shows only as
        // an error. The caller owns that error.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            grabbed = false;
        }
    }
    if (!grabbed) {
        // All or nothing: the combinations that did succeed are released too. Ungrabbing one this
        // client does not hold has no effect.
        UngrabAll(connection, keycode, modifiers);
        return false;
    }
    keycode_ = keycode;
    modifiers_ = modifiers;
    return true;
}

void CGlobalHotKey::Unregister() {
    if (keycode_ == 0)
        return;
    if (xcb_connection_t* connection = X11Connection())
        UngrabAll(connection, keycode_, modifiers_);
    keycode_ = 0;
    modifiers_ = 0;
}

bool CGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (keycode_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Lock keys and mouse buttons in the state are masked out: Control+Alt with NumLock is 0x1C,
    // and 0x1C & 0x4D leaves 0x0C, the stored mask.
    if (press->detail != keycode_ || (press->state & kMatchedModifiers) != modifiers_)
        return false;
    emit activated();
    // Qt goes on with the event too: it takes the event's time as the time of its next request,
    // and the X server refuses to give the focus to a window asked for with an older one.
    return false;
}

void RegisterGlobalHotKey(CGlobalHotKey& hotKey, int32_t flags, int32_t key) {
    // The two integers change places here: Register takes the key first.
    hotKey.Register(key, flags);
}
