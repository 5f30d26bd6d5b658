// Downloads one URL to one file through the download stream, driven by the update
// cycle as the window drives it (messages applied in batches, subscriptions
// refreshed after each batch), and exits once DBDownloadFinished has been applied.
//   bench_download_run <url> <file>
// Trust comes from OpenSSL's default verify paths (SSL_CERT_FILE for a test CA).
#include <chrono>
#include <cstdio>
#include <string>

#include "app/installer_app.hpp"
#include "net/download.hpp"
#include "platform/exit.hpp"
#include "toolkit/runtime.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <url> <file>\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const std::string path = argv[2];
  auto executor = toolkit::Executor::create().value();

  struct State {
    quorvane::InstallerApp app;
    bool finished = false;
  };
  toolkit::Application<State, quorvane::Message> app;
  app.init = [] { return std::pair{State{}, quorvane::Task::none()}; };
  app.update = [](State& state, quorvane::Message message) {
    // The hand-off is not measured here.
    if (std::holds_alternative<quorvane::DBDownloadFinished>(message)) {
      state.finished = true;
      return quorvane::Task::none();
    }
    return quorvane::update(state.app, std::move(message));
  };
  app.view = [](const State&) { return toolkit::View<quorvane::Message>{{toolkit::VerticalSpace{}}, {}}; };
  app.title = [](const State&) { return std::string("Quorvane"); };
  app.theme = [](const State&) { return toolkit::Theme::dark(); };
  app.subscription = [&](const State& state) -> toolkit::Subscriptions<quorvane::Message> {
    if (state.finished) return {};
    return {{quorvane::download_subscription_identity, quorvane::download_channel_buffer,
             [&](toolkit::Sender<quorvane::Message> sender) {
               const quorvane::net::DownloadOutput output{
                   [&](std::string text) { return sender.send(quorvane::DownloadProgress{std::move(text)}); },
                   [&] { return sender.send(quorvane::DBDownloadFinished{}); },
                   [&] { return sender.stopped(); },
                   [&] { sender.wait_stopped(); },
               };
               quorvane::net::download_setup_archive(url, path, output);
             }}};
  };
  toolkit::Program<State, quorvane::Message> program(app, executor);

  program.refresh_subscriptions();
  std::size_t applied = 0;
  while (!program.state().finished) {
    program.inbox()->wait_for(std::chrono::seconds(1));
    program.gather_pending();
    applied += program.apply_pending();
    program.refresh_subscriptions();
  }
  std::printf("%zu messages, last progress %s\n", applied, program.state().app.progress.c_str());
  // Ends as the updater ends, at once: the download's thread is still winding down
  // (closing the file, waiting to be told it is stopped), and returning from main
  // would run the process's exit handlers and destructors beneath it.
  platform::exit_process(program.state().app.progress == "100.0" ? 0 : 1);
}
