#include "handoff/signature_problem.hpp"

#include "handoff/quoted.hpp"

namespace quorvane::handoff {
namespace {

// `subject` is what was signed; `not_a_file` is said when it is not a file of that kind.
std::string signature_problem_text(const platform::SignatureProblem& problem, std::string_view subject,
                                   std::string_view not_a_file, std::string_view publisher) {
  using platform::SignatureFailure;
  const std::string the = "the " + std::string(subject);
  switch (problem.kind) {
    case SignatureFailure::unreadable:
      return the + " could not be read: " + problem.detail;
    case SignatureFailure::not_a_file:
      return std::string(not_a_file);
    case SignatureFailure::exposed:
      return the + " could have been changed by someone else: " + problem.detail;
    case SignatureFailure::unsigned_program:
      return the + " is not signed";
    case SignatureFailure::damaged:
      return "the signature is damaged: " + problem.detail;
    case SignatureFailure::altered:
      return the + " was altered after it was signed";
    case SignatureFailure::untrusted:
      return "the signer is not trusted: " + problem.detail;
    case SignatureFailure::untrusted_timestamp:
      return "the timestamp is not trusted: " + problem.detail;
    case SignatureFailure::other_release:
      return problem.detail;
    case SignatureFailure::wrong_publisher:
      // The name comes from the certificate; quoting keeps it on one line whatever it holds.
      return "signed by " + quoted_text(problem.detail) + ", not by " + quoted_text(publisher);
  }
  return "unknown failure";
}

}  // namespace

std::string program_signature_text(const platform::SignatureProblem& problem, std::string_view publisher) {
  return signature_problem_text(problem, "program", "it is not a file", publisher);
}

std::string archive_signature_text(const platform::SignatureProblem& problem, std::string_view publisher) {
  return signature_problem_text(problem, "archive", "it is not a ZIP archive", publisher);
}

}  // namespace quorvane::handoff
