// A signature check's outcome held against what a test expects.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/signature/code_signature.hpp"

namespace testsupport {

using SignatureCheck = platform::Result<platform::VerifiedProgram, platform::SignatureProblem>;

inline std::string why(const SignatureCheck& check) {
  if (check) return "it passed";
  return "failure " + std::to_string(static_cast<int>(check.error().kind)) + ": " + check.error().detail;
}

// Expects the check to have passed when `failure` is empty, else to have failed with
// that kind and detail.
inline void expect_outcome(const SignatureCheck& check, std::optional<platform::SignatureFailure> failure,
                           const std::string& detail) {
  if (!failure) {
    EXPECT_TRUE(check.ok()) << why(check);
    return;
  }
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().kind, *failure) << check.error().detail;
  EXPECT_EQ(check.error().detail, detail);
}

}  // namespace testsupport
