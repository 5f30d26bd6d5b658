// A signature check's outcome in words, for the message of a failed expectation.
#pragma once

#include <string>

#include "platform/code_signature.hpp"

namespace testsupport {

inline std::string why(const platform::Result<platform::VerifiedProgram, platform::SignatureProblem>& check) {
  if (check) return "it passed";
  return "failure " + std::to_string(static_cast<int>(check.error().kind)) + ": " + check.error().detail;
}

}  // namespace testsupport
