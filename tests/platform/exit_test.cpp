#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/exit.hpp"
#include "support/child_run.hpp"

namespace {

// Output still in stdio's buffer (a pipe is fully buffered) must not be lost when
// the process ends without running destructors.
TEST(ExitProcess, FlushesStandardOutputAndEndsWithTheStatus) {
  const testsupport::ChildOutcome outcome = testsupport::run_in_child([] {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::fputs("5. last line\n", stdout);
    platform::exit_process(7);
  });
  EXPECT_EQ(outcome.output, "5. last line\n");
  EXPECT_EQ(outcome.exit_status(), 7) << outcome.describe();
}

}  // namespace
