// The main screen, built afresh from the state at every call.
#pragma once

#include "app/installer_app.hpp"
#include "toolkit/element.hpp"

namespace quorvane::ui {

[[nodiscard]] toolkit::Element view(const InstallerApp& state);

}  // namespace quorvane::ui
