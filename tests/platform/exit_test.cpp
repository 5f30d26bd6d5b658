#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/exit.hpp"

namespace {

// Output still in stdio's buffer (a pipe is fully buffered) must not be lost when
// the process ends without running destructors.
TEST(ExitProcess, FlushesStandardOutputAndEndsWithTheStatus) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::fputs("5. last line\n", stdout);
    platform::exit_process(7);
  }
  ::close(ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(output, "5. last line\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
