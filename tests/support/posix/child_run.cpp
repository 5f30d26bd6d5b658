#include "support/child_run.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/file_handle.hpp"
#include "platform/posix/retry.hpp"

namespace testsupport {

using platform::posix::retry_interrupted;

bool ChildOutcome::exited_cleanly() const { return exit_status() == 0; }

int ChildOutcome::exit_status() const {
  return !timed_out && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

std::string ChildOutcome::describe() const {
  if (timed_out) return "killed at the deadline";
  if (WIFEXITED(wait_status)) return "exit " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "wait status " + std::to_string(wait_status);
}

ChildOutcome run_in_child(const std::function<void()>& body, const ChildOptions& options) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe");
  platform::FileHandle reader(ends[0]);
  platform::FileHandle writer(ends[1]);
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    (void)reader.close();
    (void)writer.close();
    body();
    std::fflush(stdout);
    ::_exit(options.status_when_body_returns);
  }
  (void)writer.close();

  ChildOutcome outcome;
  const auto give_up_at = std::chrono::steady_clock::now() + options.deadline;
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(child, SIGKILL);
      outcome.timed_out = true;
      break;
    }
    pollfd readable{ends[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready <= 0) continue;  // nothing yet, or interrupted
    const ssize_t n = retry_interrupted([&] { return ::read(ends[0], buffer, sizeof buffer); });
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  (void)retry_interrupted([&] { return ::waitpid(child, &outcome.wait_status, 0); });
  return outcome;
}

ChildOutcome run_in_child(const std::string& temp_folder, const std::function<void()>& body,
                          std::chrono::seconds deadline) {
  return run_in_child(
      [&] {
        ::setenv("TMPDIR", temp_folder.c_str(), 1);
        body();
      },
      ChildOptions{deadline});
}

int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

}  // namespace testsupport
