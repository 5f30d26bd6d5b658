#include "handoff/update_log.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/local_time.hpp"
#include "platform/temp_folder.hpp"

namespace quorvane::handoff {
namespace {

constexpr std::string_view header_start = "=== Quorvane Updater run, ";

}  // namespace

std::string run_header(std::time_t moment) {
  char when[64] = "(time unknown)";
  if (const auto local = platform::local_time(moment)) {
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900, local->tm_mon + 1,
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  }
  return std::string(header_start) + when + " ===";
}

std::string newest_runs(std::string_view text, std::size_t limit) {
  std::vector<std::size_t> starts;  // of the run headers, each at the start of a line
  for (std::size_t at = text.find(header_start); at != std::string_view::npos; at = text.find(header_start, at + 1))
    if (at == 0 || text[at - 1] == '\n') starts.push_back(at);
  std::size_t kept = text.size();
  for (auto start = starts.rbegin(); start != starts.rend() && text.size() - *start <= limit; ++start) kept = *start;
  return std::string(text.substr(kept));
}

void UpdateLog::append(std::string_view line) {
  const std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    auto opened = platform::LogFile::open(path_);
    if (!opened) return;
    file_.emplace(std::move(opened).value());
    if (auto text = file_->read_all(); text && text->size() > limit_) (void)file_->replace(newest_runs(*text, limit_ / 2));
    (void)file_->append(run_header(std::time(nullptr)) + "\n");
  }
  if (!file_) return;
  (void)file_->append(std::string(line) + "\n");
}

void append_to_update_log(std::string_view line) {
  // Worked out at the run's first line, so that all of a run's lines land in one file.
  // Never destroyed: the process may end (exit_process) from any thread, even while
  // a line is being written.
  static UpdateLog* const log = [] {
    const std::filesystem::path folder = platform::temp_folder();
    // Never a relative path: the log would land in whatever folder the program started in.
    if (folder.empty() || !folder.is_absolute()) return static_cast<UpdateLog*>(nullptr);
    return new UpdateLog(platform::join(folder, update_log_name), update_log_limit);
  }();
  if (log != nullptr) log->append(line);
}

}  // namespace quorvane::handoff
