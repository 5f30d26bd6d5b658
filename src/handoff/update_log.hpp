// The update log: the hand-off's lines and the version check's outcome, appended to
// Quorvane_Update.log in the temporary folder beside the archive, so that a user whose
// program has no standard output (a Windows GUI program) can send support the reason
// an update failed. Each run begins with a header line that carries its date and
// time. The file never grows past its limit: a run begins by dropping the oldest runs
// to keep the file within half of it, and writes at most the other half, each line
// cut to a few kilobytes; what a server sends cannot make it larger.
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
// The longest line written; a longer one is cut, with its full length named.
inline constexpr std::size_t update_log_longest_line = 4096;

// Appends a line to this run's log. Failures are not reported: the log never changes
// what the user sees, and a temporary folder that cannot be had means no log.
void append_to_update_log(std::string_view line);

// One run's log in the file at `path`. The file is opened at the first line and held
// until the run ends; before the run's first line, a file above half of `limit` bytes
// keeps only its newest whole runs within that half. The run then writes at most the
// other half, header included: once the next line would not fit, one last line says
// that the rest is left out.
class UpdateLog {
 public:
  UpdateLog(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}
  void append(std::string_view line);

 private:
  std::filesystem::path path_;
  std::size_t limit_;
  std::mutex mutex_;
  bool started_ = false;
  bool full_ = false;
  std::size_t written_ = 0;  // by this run
  std::optional<platform::LogFile> file_;
};

// The line as the log writes it: a line longer than `longest` bytes is cut at a
// character boundary and ends with a note that names its full length, within
// `longest` bytes when that leaves room for the note.
[[nodiscard]] std::string bounded_line(std::string_view line, std::size_t longest);

// The header line that begins a run: "=== Quorvane Updater run, YYYY-MM-DD HH:MM:SS ===",
// in local time.
[[nodiscard]] std::string run_header(std::time_t moment);

// The newest whole runs of a log's text that fit in `limit` bytes; what precedes the
// first run header is not a run and is dropped.
[[nodiscard]] std::string newest_runs(std::string_view text, std::size_t limit);

}  // namespace quorvane::handoff
