// Runs a piece of a test in a child process with its standard output captured, so
// that a crash, an exit or a hang in the code under test cannot take the test
// program down with it, and so that what the code writes can be compared whole. A
// hang is cut off by a generous deadline and reported. POSIX only (fork).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

struct ChildOutcome {
  std::string output;      // everything written to the child's standard output, by anyone
  bool timed_out = false;  // killed at the deadline
  int wait_status = 0;     // as waitpid gives it

  [[nodiscard]] bool exited_cleanly() const;
  // The exit status; -1 when the child did not exit normally.
  [[nodiscard]] int exit_status() const;
  // "exit 0", "signal 11", "killed at the deadline": for failure messages.
  [[nodiscard]] std::string describe() const;
};

struct ChildOptions {
  std::chrono::seconds deadline{300};
  // The child's exit status when `body` returns, to tell that apart from an exit
  // that the code under test made itself.
  int status_when_body_returns = 0;
};

// Forks; the child runs `body` with its standard output going into a pipe, which is
// read until every writer (the child and whatever it started) has closed it. Call it
// only while this process runs one thread: a forked child of a threaded process may
// inherit a lock that nobody will release.
[[nodiscard]] ChildOutcome run_in_child(const std::function<void()>& body, const ChildOptions& options = {});

// The same with TMPDIR set to `temp_folder` in the child.
[[nodiscard]] ChildOutcome run_in_child(const std::string& temp_folder, const std::function<void()>& body,
                                        std::chrono::seconds deadline);

// How many threads this process runs now.
[[nodiscard]] int thread_count();

}  // namespace testsupport
