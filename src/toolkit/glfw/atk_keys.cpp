// X keysyms for GLFW's key events: apart from the adapter, so that Xlib's macros
// stay out of the files that use GLib and ATK.
#include <GLFW/glfw3.h>
#include <X11/XKBlib.h>

#include <chrono>

#include "toolkit/glfw/atk_adapter.hpp"

// GLFW's own, declared here: its header for native access wants the headers of
// every X extension GLFW uses.
extern "C" Display* glfwGetX11Display(void);

namespace toolkit {

AtkKey atk_key(int scancode, int glfw_mods, bool pressed) {
  AtkKey key;
  key.pressed = pressed;
  key.keycode = static_cast<unsigned>(scancode);
  const bool shift = (glfw_mods & GLFW_MOD_SHIFT) != 0;
  if (Display* display = glfwGetX11Display(); display != nullptr && scancode > 0 && scancode < 256)
    key.keysym = static_cast<unsigned>(XkbKeycodeToKeysym(display, static_cast<KeyCode>(scancode), 0, shift ? 1 : 0));
  if (shift) key.modifiers |= ShiftMask;
  if (glfw_mods & GLFW_MOD_CAPS_LOCK) key.modifiers |= LockMask;
  if (glfw_mods & GLFW_MOD_CONTROL) key.modifiers |= ControlMask;
  if (glfw_mods & GLFW_MOD_ALT) key.modifiers |= Mod1Mask;
  if (glfw_mods & GLFW_MOD_NUM_LOCK) key.modifiers |= Mod2Mask;
  if (glfw_mods & GLFW_MOD_SUPER) key.modifiers |= Mod4Mask;
  // As GTK reports keys: the character for printable Latin-1 ones, the name otherwise.
  if ((key.keysym >= 0x21 && key.keysym <= 0x7e) || (key.keysym >= 0xa1 && key.keysym <= 0xff)) {
    if (key.keysym < 0x80) {
      key.text = std::string(1, static_cast<char>(key.keysym));
    } else {
      key.text = {static_cast<char>(0xc0 | (key.keysym >> 6)), static_cast<char>(0x80 | (key.keysym & 0x3f))};
    }
  } else if (const char* name = key.keysym != 0 ? XKeysymToString(key.keysym) : nullptr) {
    key.text = name;
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  key.time = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  return key;
}

}  // namespace toolkit
