// The early return through TRY: the failure leaves the function at once, with the
// error the callee gave; success hands the value on, moved, and the callee runs once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace {

struct Refusal {
  std::string why;
};

using Steps = std::vector<std::string>;

platform::Result<std::unique_ptr<int>, Refusal> make(Steps& steps, bool fail) {
  steps.push_back("make");
  if (fail) return Refusal{"no number"};
  return std::make_unique<int>(7);
}

platform::Result<void, Refusal> check(Steps& steps, int value) {
  steps.push_back("check " + std::to_string(value));
  if (value > 5) return Refusal{"too large"};
  return {};
}

platform::Result<int, Refusal> run(Steps& steps, bool fail_make, int add) {
  std::unique_ptr<int> number = TRY(make(steps, fail_make));
  TRY(check(steps, *number + add));
  steps.push_back("done");
  return *number + add;
}

TEST(Result, TryReturnsTheFirstFailureAndHandsValuesOn) {
  struct Case {
    const char* name;
    bool fail_make;
    int add;
    Steps steps;
    std::string failure;  // empty: it succeeds with 7 + add
  };
  const Case cases[] = {
      {"the value fails", true, -3, {"make"}, "no number"},
      {"the check fails", false, 0, {"make", "check 7"}, "too large"},
      {"both succeed", false, -3, {"make", "check 4", "done"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Steps steps;
    const auto result = run(steps, c.fail_make, c.add);
    EXPECT_EQ(steps, c.steps);
    if (c.failure.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().why;
      EXPECT_EQ(result.value(), 7 + c.add);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().why, c.failure);
    }
  }
}

}  // namespace
