// The screen on the Linux accessibility bus (AT-SPI), through ATK and its AT-SPI
// bridge. Everything GLib, ATK and the bridge do runs on a thread of its own, which
// sleeps in GLib's main loop until the bus or a new snapshot wakes it: the window's
// loop never waits for it, and an idle window costs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/accessibility.hpp"

namespace toolkit {

// A key as the keyboard sent it, in X terms: what a screen reader listens to for
// its own commands and its key echo, and may take for itself.
struct AtkKey {
  bool pressed = true;
  unsigned keysym = 0;
  unsigned keycode = 0;
  unsigned modifiers = 0;  // X's modifier mask
  std::string text;        // the character it types, or else the key's name
  std::uint32_t time = 0;  // milliseconds
};

// The key of a GLFW key event on X11 (`scancode` is X's keycode). Call on the window's thread.
[[nodiscard]] AtkKey atk_key(int scancode, int glfw_mods, bool pressed);

// Whether assistive technology took the key (then the window ignores it). Called
// on the adapter's thread, once for each key offered, in the order offered.
using AtkKeyAnswered = std::function<void(bool taken)>;

class AtkAdapter : public AccessibilityAdapter {
 public:
  // Offers a key to assistive technology listening to the keyboard; returns at
  // once. False: nothing listens (the window handles the key now, and no answer
  // comes); true: the answer comes later, and the window holds the key until then.
  virtual bool offer_key(const AtkKey& key) = 0;
};

// Empty when the session has no bus that could carry an accessibility bus
// (nothing is started then, and nothing is printed). One adapter at a time.
[[nodiscard]] std::unique_ptr<AtkAdapter> start_atk_adapter(AccessibleActivate activate, AtkKeyAnswered answered);

}  // namespace toolkit
