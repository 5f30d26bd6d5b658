// The screen on the Linux accessibility bus (AT-SPI), through ATK and its AT-SPI
// bridge. Everything GLib, ATK and the bridge do runs on a thread of its own, which
// sleeps in GLib's main loop until the bus or a new snapshot wakes it: the window's
// loop never waits for it, and an idle window costs nothing.
#pragma once

#include <memory>

#include "toolkit/accessibility.hpp"

namespace toolkit {

// Empty when the session has no bus that could carry an accessibility bus
// (nothing is started then, and nothing is printed). One adapter at a time.
[[nodiscard]] std::unique_ptr<AccessibilityAdapter> start_atk_adapter(AccessibleActivate activate);

}  // namespace toolkit
