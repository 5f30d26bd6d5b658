// How many messages per second the update cycle applies from one stream: the
// download stream sends one per received chunk, so this must never be the
// bottleneck of a download. Drives the real `update` with DownloadProgress.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/installer_app.hpp"
#include "toolkit/runtime.hpp"

int main() {
  using namespace std::chrono;
  constexpr int count = 2'000'000;
  auto executor = toolkit::Executor::create().value();

  toolkit::Application<quorvane::InstallerApp, quorvane::Message> app;
  app.init = [] { return std::pair{quorvane::InstallerApp{}, quorvane::Task::none()}; };
  app.update = quorvane::update;
  app.view = [](const quorvane::InstallerApp&) { return toolkit::View<quorvane::Message>{{toolkit::VerticalSpace{}}, {}}; };
  app.title = quorvane::title;
  app.theme = quorvane::theme;
  app.subscription = [](const quorvane::InstallerApp&) {
    return toolkit::Subscriptions<quorvane::Message>{{"bench", 100, [](toolkit::Sender<quorvane::Message> out) {
                                                        for (int i = 0; i < count; ++i)
                                                          out.send(quorvane::DownloadProgress{"37.5"});
                                                        out.send(quorvane::LatestVersionFetched{"done"});
                                                        out.wait_stopped();
                                                      }}};
  };
  toolkit::Program<quorvane::InstallerApp, quorvane::Message> program(app, executor);

  const auto start = steady_clock::now();
  program.refresh_subscriptions();
  std::size_t applied = 0, batches = 0;
  while (program.state().version_text != "done") {
    program.inbox()->wait_for(seconds(1));
    program.gather_pending();
    applied += program.apply_pending();
    ++batches;
  }
  const double seconds_taken = duration<double>(steady_clock::now() - start).count();
  std::printf("messages applied: %zu in %zu batches, %.3f s, %.0f messages/s (goal: >= 100000)\n", applied, batches,
              seconds_taken, applied / seconds_taken);
}
