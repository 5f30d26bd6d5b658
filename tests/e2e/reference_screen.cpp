// The updater's main screen drawn from a state given on the command line, with no
// network and no hand-off: what the updater's window must look like once the
// version has arrived. The end-to-end tests compare its pixels with the real
// program's, so the check sees what the user sees.
//   reference_screen <version text>
//   reference_screen --file <file holding the version text>  (for texts longer than a command line takes)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/installer_app.hpp"
#include "platform/exit.hpp"
#include "toolkit/runtime.hpp"
#include "ui/main_screen.hpp"

int main(int argc, char** argv) {
  std::string version;
  if (argc == 2) {
    version = argv[1];
  } else if (argc == 3 && std::string_view(argv[1]) == "--file") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "reference_screen: cannot read %s\n", argv[2]);
      return 2;
    }
    version.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::fprintf(stderr, "usage: reference_screen <version text> | --file <file>\n");
    return 2;
  }
  toolkit::Application<quorvane::InstallerApp, quorvane::Message> app{
      [version] {
        quorvane::InstallerApp state;
        state.version_text = version;
        return std::pair{state, quorvane::Task::maximize_window()};
      },
      [](quorvane::InstallerApp&, quorvane::Message) { return quorvane::Task::none(); },
      quorvane::ui::view,
      quorvane::title,
      quorvane::theme,
      [](const quorvane::InstallerApp&) { return toolkit::Subscriptions<quorvane::Message>{}; },
  };
  auto outcome = toolkit::run<quorvane::InstallerApp, quorvane::Message>(toolkit::WindowSettings{}, app);
  if (!outcome) {
    const toolkit::StartupFailure& failure = outcome.error();
    std::fprintf(stderr, "Error: %s(%s)\n", failure.kind.c_str(), failure.description.c_str());
    platform::exit_process(1);
  }
  platform::exit_process(0);
}
