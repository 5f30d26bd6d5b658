#include "ui/view.hpp"

namespace quorvane::ui {

toolkit::Element view(const InstallerApp& state) {
  return toolkit::Element{toolkit::Container{{toolkit::Element{toolkit::Text{state.version_text, 40.0f, {}}}}}};
}

}  // namespace quorvane::ui
