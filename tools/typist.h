// Types text into whatever window has the keyboard focus, as a keyboard
// wedge reader does: on X11 through the XTest extension (typist_x11.cpp),
// on Windows through SendInput (win32/typist_win32.cpp).
#ifndef ZELVIK_TOOLS_TYPIST_H
#define ZELVIK_TOOLS_TYPIST_H

#include <chrono>
#include <memory>
#include <string>

namespace zelvik {

enum class EndKey { kEnter, kTab, kNone };

class Typist {
  public:
    virtual ~Typist() = default;
    // Types `text` (digits and the letters A to F), then `end`, with
    // `delay` between keys. Modifier keys that the user holds down (Shift,
    // Ctrl) are let go first, and Caps Lock counts for nothing: no key is
    // left down after it.
    // False, with `why` in words, when nothing or not all could be typed.
    virtual bool Type(const std::string &text, EndKey end, std::chrono::milliseconds delay,
                      std::string *why) = 0;
};

// The desktop's typist, or nothing with `why` in words (no X display; a
// Wayland desktop without one; no XTest). `note` gets a line worth saying
// once at the start, or "" (typing reaches X11 windows only on Wayland).
std::unique_ptr<Typist> MakeTypist(std::string *why, std::string *note);

}  // namespace zelvik

#endif
