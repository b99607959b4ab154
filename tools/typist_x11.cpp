// Typing through the X server's XTest extension. Each character is typed
// by the key that gives it in the keyboard layout in use at that moment
// (its group), with Shift where the layout puts it on the shifted level (a
// French AZERTY layout's digits); a character that no key of the layout
// gives is put for that moment on a key that has no symbols, and the key
// given back after. Modifier keys that the user holds are let go before the
// typing (and not pressed again: a key let go by the user meanwhile would
// stay down), and Caps Lock is switched off meanwhile, so that neither
// turns a 1 into a ! nor a b into a B.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "tools/typist.h"

namespace zelvik {

namespace {

class X11Typist : public Typist {
  public:
    explicit X11Typist(Display *display) : display_(display) {}
    ~X11Typist() override { XCloseDisplay(display_); }

    bool Type(const std::string &text, EndKey end, std::chrono::milliseconds delay,
              std::string *why) override;

  private:
    struct Key {
        KeyCode code = 0;
        bool shift = false;
        bool borrowed = false;  // a spare key given this symbol for the moment
    };
    // The key for `symbol` in the layout in use now; a borrowed spare key
    // where the layout has none; code 0 where there is no spare key either.
    Key FindKey(KeySym symbol);
    void Press(const Key &key, std::chrono::milliseconds delay);
    void GiveBack(const Key &key);
    // Lets go of the modifier keys held down and unlocks Caps Lock, which
    // RestoreCapsLock locks again.
    void ClearModifiers();
    void RestoreCapsLock();

    Display *display_;
    bool caps_locked_ = false;
};

KeySym SymbolOf(char c) {
    if (c >= '0' && c <= '9') {
        return XK_0 + (c - '0');
    }
    if (c >= 'A' && c <= 'Z') {
        return XK_A + (c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return XK_a + (c - 'a');
    }
    return NoSymbol;
}

X11Typist::Key X11Typist::FindKey(KeySym symbol) {
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    int first = 0, last = 0;
    XDisplayKeycodes(display_, &first, &last);
    for (int code = first; code <= last; ++code) {
        for (unsigned level = 0; level < 2; ++level) {
            if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), state.group, level) ==
                symbol) {
                return Key{static_cast<KeyCode>(code), level == 1, false};
            }
        }
    }
    // A spare key: one without any symbol, given this one on both levels.
    int per_code = 0;
    KeySym *map =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per_code);
    Key spare;
    for (int code = last; code >= first && map != nullptr; --code) {
        bool empty = true;
        for (int i = 0; i < per_code; ++i) {
            empty = empty && map[(code - first) * per_code + i] == NoSymbol;
        }
        if (empty) {
            KeySym both[2] = {symbol, symbol};
            XChangeKeyboardMapping(display_, code, 2, both, 1);
            XSync(display_, False);
            spare = Key{static_cast<KeyCode>(code), false, true};
            break;
        }
    }
    if (map != nullptr) {
        XFree(map);
    }
    return spare;
}

void X11Typist::Press(const Key &key, std::chrono::milliseconds delay) {
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (key.borrowed) {
        // The focused program takes the new mapping when it reads its
        // MappingNotify, which comes before the key.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (key.shift) {
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display_, key.code, False, CurrentTime);
    if (key.shift) {
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    XSync(display_, False);
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
}

void X11Typist::GiveBack(const Key &key) {
    if (!key.borrowed) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // after the key is read
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(display_, key.code, 1, none, 1);
    XSync(display_, False);
}

void X11Typist::ClearModifiers() {
    char keys[32];
    XQueryKeymap(display_, keys);
    XModifierKeymap *modifiers = XGetModifierMapping(display_);
    for (int i = 0; modifiers != nullptr && i < 8 * modifiers->max_keypermod; ++i) {
        const KeyCode code = modifiers->modifiermap[i];
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) {
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
    }
    if (modifiers != nullptr) {
        XFreeModifiermap(modifiers);
    }
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    caps_locked_ = (state.locked_mods & LockMask) != 0;
    if (caps_locked_) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    }
    XSync(display_, False);
}

void X11Typist::RestoreCapsLock() {
    if (caps_locked_) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
        XSync(display_, False);
    }
}

bool X11Typist::Type(const std::string &text, EndKey end, std::chrono::milliseconds delay,
                     std::string *why) {
    std::vector<KeySym> symbols;
    for (const char c : text) {
        symbols.push_back(SymbolOf(c));
    }
    if (end != EndKey::kNone) {
        symbols.push_back(end == EndKey::kEnter ? XK_Return : XK_Tab);
    }
    ClearModifiers();
    bool typed = true;
    for (const KeySym symbol : symbols) {
        const Key key = symbol == NoSymbol ? Key() : FindKey(symbol);
        if (key.code == 0) {
            // XKeysymToString gives NULL for NoSymbol (a character with no
            // keysym at all).
            const char *name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr;
            *why = "no key of the keyboard gives " +
                   (name != nullptr ? std::string(name) : std::string("that character")) +
                   ", and no spare key is left";
            typed = false;
            break;
        }
        Press(key, delay);
        GiveBack(key);
    }
    RestoreCapsLock();
    return typed;
}

}  // namespace

std::unique_ptr<Typist> MakeTypist(std::string *why, std::string *note) {
    note->clear();
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const bool on_wayland = wayland != nullptr && wayland[0] != '\0';
    if (display == nullptr || display[0] == '\0') {
        *why = on_wayland ? "this Wayland desktop lets no program type into another, and there "
                            "is no X server (DISPLAY) to type into X11 windows through"
                          : "there is no X display (DISPLAY) to type into";
        return nullptr;
    }
    Display *connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        *why = "the X display " + std::string(display) + " does not answer";
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection, &event, &error, &major, &minor)) {
        XCloseDisplay(connection);
        *why = "the X server has no XTest extension";
        return nullptr;
    }
    if (on_wayland) {
        *note =
            "on this Wayland desktop typing reaches only windows of X11 programs "
            "(XWayland), not Wayland ones";
    }
    return std::make_unique<X11Typist>(connection);
}

}  // namespace zelvik
