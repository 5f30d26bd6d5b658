// Runs a piece of a test in a child process with its standard output captured, so
// that a crash, an exit or a hang in the code under test cannot take the test
// program down with it. A hang is cut off by a generous deadline and reported.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace faults {

struct ChildOutcome {
  std::string output;      // everything the child wrote to standard output
  bool timed_out = false;  // killed at the deadline
  int wait_status = 0;     // as waitpid gives it

  [[nodiscard]] bool exited_cleanly() const;
  // "exit 0", "signal 11", "killed at the deadline": for failure messages.
  [[nodiscard]] std::string describe() const;
};

// Forks; the child runs `body` with TMPDIR set to `temp_folder` and its standard
// output going into a pipe, then ends with status 0. Call it only while this
// process runs one thread: a forked child of a threaded process may inherit a
// lock that nobody will release.
[[nodiscard]] ChildOutcome run_in_child(const std::string& temp_folder, const std::function<void()>& body,
                                        std::chrono::seconds deadline);

// The output split into lines; an unfinished last line is kept as it is.
[[nodiscard]] std::vector<std::string> lines_of(const std::string& output);

// How many threads this process runs now.
[[nodiscard]] int thread_count();

}  // namespace faults
