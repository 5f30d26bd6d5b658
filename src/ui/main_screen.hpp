// The main screen, built afresh from the state at every call: the product header,
// the module list and download button (idle) or the progress bar (downloading),
// and the contact footer at the bottom edge.
#pragma once

#include <cstdint>
#include <optional>

#include "app/installer_app.hpp"
#include "toolkit/view.hpp"

namespace quorvane::ui {

// Reads `version_text`, `is_downloading` and `progress` only; the year is the
// current local one.
[[nodiscard]] toolkit::View<Message> view(const InstallerApp& state);

// The same screen for a given year, so that it can be built for any date.
[[nodiscard]] toolkit::View<Message> view_for_year(const InstallerApp& state, std::optional<std::int32_t> year);

}  // namespace quorvane::ui
