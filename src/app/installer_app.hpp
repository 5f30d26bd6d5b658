// The updater's application: its state and the operations the runtime drives it with.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/message.hpp"
#include "net/failure_cause.hpp"
#include "toolkit/element.hpp"
#include "toolkit/runtime.hpp"
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"
#include "toolkit/theme.hpp"

namespace quorvane {

struct InstallerApp {
  std::string progress = "0.0";
  std::string version_text = "Checking...";
  std::string zip_path;
  bool is_downloading = false;
  // The version record as read, kept so that the hand-off can hold the archive
  // against the archive and the version it announced; no window text shows it.
  std::optional<net::VersionRecord> announced_release;
};

using Task = toolkit::Task<Message>;

// The one identity of the download stream; the same on every call.
inline constexpr const char* download_subscription_identity = "quorvane.download";
inline constexpr std::size_t download_channel_buffer = 100;

// Initial state; tasks: the version check, then maximizing the window.
[[nodiscard]] std::pair<InstallerApp, Task> init();
Task update(InstallerApp& state, Message message);
[[nodiscard]] toolkit::Subscriptions<Message> subscription(const InstallerApp& state);
[[nodiscard]] std::string title(const InstallerApp& state);
[[nodiscard]] toolkit::Theme theme(const InstallerApp& state);

// The update log's line for why an exchange with the update server failed; only the
// log hears it. libcurl's words are quoted: they can carry the server's text.
[[nodiscard]] std::string failure_log_line(const net::FailureCause& cause);

// The archive URL the download stream fetches.
[[nodiscard]] std::string setup_archive_url();

}  // namespace quorvane
