#include "handoff/update_log.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/local_time.hpp"
#include "platform/temp_folder.hpp"

namespace quorvane::handoff {
namespace {

constexpr std::string_view header_start = "=== Quorvane Updater run, ";

// The run's last line once it has written as much as it may.
std::string rest_left_out(std::size_t run_limit) {
  return "(the rest of this run's lines are left out: a run writes at most " + std::to_string(run_limit) +
         " bytes)";
}

}  // namespace

std::string bounded_line(std::string_view line, std::size_t longest) {
  if (line.size() <= longest) return std::string(line);
  const std::string note = " ... (line cut: " + std::to_string(line.size()) + " bytes in all)";
  std::size_t kept = longest > note.size() ? longest - note.size() : 0;
  // Never half a UTF-8 character: back to the start of the one the cut would split.
  while (kept > 0 && (static_cast<unsigned char>(line[kept]) & 0xC0) == 0x80) --kept;
  return std::string(line.substr(0, kept)) + note;
}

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
  const std::size_t run_limit = limit_ / 2;
  if (!started_) {
    started_ = true;
    auto opened = platform::LogFile::open(path_);
    if (!opened) return;
    file_.emplace(std::move(opened).value());
    if (auto text = file_->read_all(); text && text->size() > run_limit)
      (void)file_->replace(newest_runs(*text, run_limit));
    const std::string header = run_header(std::time(nullptr)) + "\n";
    (void)file_->append(header);
    written_ = header.size();
  }
  if (!file_ || full_) return;
  const std::string text = bounded_line(line, update_log_longest_line) + "\n";
  // Room is kept for the line that says the rest is left out.
  const std::string last = rest_left_out(run_limit) + "\n";
  if (written_ + text.size() + last.size() > run_limit) {
    full_ = true;
    if (written_ + last.size() <= run_limit) (void)file_->append(last);
    return;
  }
  (void)file_->append(text);
  written_ += text.size();
}

void append_to_update_log(std::string_view line) {
  // Worked out at the run's first line, so that all of a run's lines land in one file.
  // Never destroyed: the process may end (exit_process) from any thread, even while
  // a line is being written.
  static UpdateLog* const log = [] {
    // No temporary folder, no log: never a relative path, which would put the log in
    // whatever folder the program started in.
    const auto folder = platform::temp_folder();
    if (!folder) return static_cast<UpdateLog*>(nullptr);
    return new UpdateLog(platform::join(folder.value(), update_log_name), update_log_limit);
  }();
  if (log != nullptr) log->append(line);
}

}  // namespace quorvane::handoff
