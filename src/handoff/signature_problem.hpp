// The words for a refused signature, after the error line's prefix: one wording for
// the setup program and for the archive, so that the two refusals read alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_signature.hpp"

namespace quorvane::handoff {

// `subject` is what was signed ("program", "archive"); `not_a_file` is said when it
// is not a file of that kind; `publisher` is the name the signer should have had.
[[nodiscard]] std::string signature_problem_text(const platform::SignatureProblem& problem, std::string_view subject,
                                                 std::string_view not_a_file, std::string_view publisher);

}  // namespace quorvane::handoff
