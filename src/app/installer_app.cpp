#include "app/installer_app.hpp"

#include <optional>
#include <string>

#include "handoff/quoted.hpp"
#include "handoff/report.hpp"
#include "handoff/update_log.hpp"
#include "net/download.hpp"
#include "net/version_check.hpp"
#include "platform/exit.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace quorvane {

namespace {

// A new temporary-folder lookup each time, so a changed $TMPDIR or a recreated
// private folder is honoured by the next download. Without a temporary folder the
// path stays empty: the download then cannot create its file and writes nothing,
// where a bare file name would have put the archive in the current folder.
std::string update_archive_path() {
  const auto folder = platform::temp_folder();
  if (!folder) return {};
  return platform::path_to_utf8_lossy(platform::join(folder.value(), "Quorvane_Update.zip"));
}

void log_failure(const net::FailureCause& cause) { handoff::append_to_update_log(failure_log_line(cause)); }

net::VersionCheck checked_version() {
  net::VersionCheck check = net::check_latest_version();
  if (check.cause) log_failure(*check.cause);
  return check;
}

struct ApplyMessage {
  InstallerApp& state;

  void operator()(StartDBDownload&) {
    state.is_downloading = true;
    state.zip_path = update_archive_path();
  }
  void operator()(DownloadProgress& m) { state.progress = std::move(m.text); }
  void operator()(LatestVersionFetched& m) {
    // Quoted: the text comes from the server and must stay one line of the log.
    handoff::append_to_update_log("Version check: " + handoff::quoted_text(m.text));
    state.version_text = std::move(m.text);
    state.announced_release = std::move(m.record);
  }
  void operator()(DBDownloadFinished& m) {
    state.is_downloading = false;
    handoff::ReleaseExpectations expected;
    if (state.announced_release) {
      expected.announced_version = state.announced_release->latest_version;
      expected.announced_archive = state.announced_release->archive;
    }
    expected.written = std::move(m.written);
    // The updater's work ends once the setup program runs: the process ends here, with
    // the download's workers perhaps still blocked in the network. On a failure the
    // window stays open with its lines written.
    if (handoff::extract_update_archive(platform::path_from_utf8(state.zip_path), expected))
      platform::exit_process(0);
  }
};

}  // namespace

std::string failure_log_line(const net::FailureCause& cause) {
  std::string line = cause.words;
  if (cause.library_code != 0)
    line += "; libcurl error " + std::to_string(cause.library_code) + ": " + handoff::quoted_text(cause.library_text);
  return line;
}

std::string setup_archive_url() { return std::string(settings::update_server_origin) + "/downloads/Quorvane_Setup.zip"; }

std::pair<InstallerApp, Task> init() {
  return {InstallerApp{},
          Task::batch({Task::perform([] { return checked_version(); },
                                     [](net::VersionCheck check) -> Message {
                                       return LatestVersionFetched{std::move(check.text), std::move(check.record)};
                                     }),
                       Task::maximize_window()})};
}

Task update(InstallerApp& state, Message message) {
  std::visit(ApplyMessage{state}, message);
  return Task::none();
}

toolkit::Subscriptions<Message> subscription(const InstallerApp& state) {
  if (!state.is_downloading) return {};
  return {toolkit::Subscription<Message>{
      download_subscription_identity, download_channel_buffer,
      [url = setup_archive_url(), path = state.zip_path](toolkit::Sender<Message> sender) {
        std::optional<base::ArchiveIdentity> written;
        net::DownloadOutput output{
            [&](std::string percentage) { return sender.send(DownloadProgress{std::move(percentage)}); },
            [&] { return sender.send(DBDownloadFinished{std::move(written)}); },
            [&] { return sender.stopped(); },
            [&] { sender.wait_stopped(); },
            &log_failure,
            [&](base::ArchiveIdentity identity) { written = std::move(identity); },
        };
        net::download_setup_archive(url, path, output);
      }}};
}

std::string title(const InstallerApp&) { return "Quorvane"; }

toolkit::Theme theme(const InstallerApp&) { return toolkit::Theme::dark(); }

}  // namespace quorvane
