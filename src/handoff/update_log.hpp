// The update log: the hand-off's lines and the version check's outcome, appended to
// Quorvane_Update.log in the temporary folder beside the archive, so that a user whose
// program has no standard output (a Windows GUI program) can send support the reason
// an update failed. Each run begins with a header line that carries its date and
// time; the file is kept under a bounded size by dropping the oldest runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log_file.hpp"

namespace quorvane::handoff {

inline constexpr std::string_view update_log_name = "Quorvane_Update.log";
inline constexpr std::size_t update_log_limit = 256 * 1024;

// Appends a line to this run's log. Failures are not reported: the log never changes
// what the user sees, and a temporary folder that cannot be had means no log.
void append_to_update_log(std::string_view line);

// One run's log in the file at `path`. The file is opened at the first line and held
// until the run ends; before the run's first line, a file above `limit` bytes keeps
// only its newest whole runs, within half the limit.
class UpdateLog {
 public:
  UpdateLog(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}
  void append(std::string_view line);

 private:
  std::filesystem::path path_;
  std::size_t limit_;
  std::mutex mutex_;
  bool started_ = false;
  std::optional<platform::LogFile> file_;
};

// The header line that begins a run: "=== Quorvane Updater run, YYYY-MM-DD HH:MM:SS ===",
// in local time.
[[nodiscard]] std::string run_header(std::time_t moment);

// The newest whole runs of a log's text that fit in `limit` bytes; what precedes the
// first run header is not a run and is dropped.
[[nodiscard]] std::string newest_runs(std::string_view text, std::size_t limit);

}  // namespace quorvane::handoff
