// The words for a refused signature, after the error line's prefix: one wording for
// the setup program and for the archive, so that the two refusals read alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/signature/code_signature.hpp"

namespace quorvane::handoff {

// `publisher` is the name the signer should have had.
[[nodiscard]] std::string program_signature_text(const platform::SignatureProblem& problem, std::string_view publisher);
[[nodiscard]] std::string archive_signature_text(const platform::SignatureProblem& problem, std::string_view publisher);

}  // namespace quorvane::handoff
