// Entry point: runs the updater's window and turns the outcome into the exit status.
#include <cstdio>

#include "app/installer_app.hpp"
#include "platform/exit.hpp"
#include "toolkit/runtime.hpp"
#include "ui/main_screen.hpp"

int main() {
  toolkit::WindowSettings settings;  // 1024 x 768, resizable, decorated, default text size 16
  auto outcome = toolkit::run<quorvane::InstallerApp, quorvane::Message>(
      settings, {quorvane::init, quorvane::update, quorvane::ui::view, quorvane::title, quorvane::theme,
                 quorvane::subscription});
  if (!outcome) {
    const toolkit::StartupFailure& failure = outcome.error();
    std::fprintf(stderr, "Error: %s(%s)\n", failure.kind.c_str(), failure.description.c_str());
    platform::exit_process(1);
  }
  platform::exit_process(0);
}
