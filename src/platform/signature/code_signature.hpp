// Checking a program's code signature before it is started: the signature must be
// whole and match the program's bytes, the signer's certificate must chain to a root
// the system trusts and allow code signing, and the signer must be the expected
// publisher. A program that passes is kept open, so that what is started
// (process_start.hpp) is the very file that was checked, not one swapped in after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.hpp"
#include "platform/result.hpp"

namespace platform {

// Whose signature is accepted: the signer's common name must be `name` exactly. When
// `keys` is not empty, some certificate of the signer's verified chain (the signer,
// an intermediate or the root) must also carry one of these public keys, each the
// SHA-256 of a DER SubjectPublicKeyInfo in lowercase hexadecimal: a name alone can be
// issued to someone else by any CA the system trusts, a key cannot.
// `timestamp_authority_keys`, in the same form, do the same for a timestamp's
// authority: when not empty, a token counts only when its authority's chain carries
// one of them, and any other token is refused. Without them, any authority the system
// trusts for time-stamping can move the judgement of an expired certificate back.
struct Publisher {
  std::string_view name;
  std::span<const std::string_view> keys = {};
  std::span<const std::string_view> timestamp_authority_keys = {};
};

// A SHA-256 digest as a pin spells it: lowercase hexadecimal.
[[nodiscard]] inline std::string pin_text(std::span<const unsigned char, 32> digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
  }
  return out;
}

// Why a program did not pass.
enum class SignatureFailure {
  unreadable,        // it could not be opened or read; detail: the system error text
  not_a_file,        // a folder, or anything else that is not a regular file
  exposed,           // POSIX: a file someone else could change (another owner, a second
                     // link, group or other write permission); detail: which
  unsigned_program,  // it carries no signature
  damaged,           // a signature is there but cannot be used; detail: what is wrong with it
  altered,           // the signature does not match the program's bytes
  untrusted,         // the signer's certificate is not trusted for code signing; detail: why
  wrong_publisher,   // a trusted signature, but of someone else; detail: the signer's name
  untrusted_timestamp,  // the signature's timestamp cannot be relied on; detail: why
  other_release,     // a valid signature of a release this updater does not take; detail:
                     // the whole reason, in words
};

// Why a program, or any other signed thing, did not pass: the kind, and the detail
// each kind above describes (empty where it names none).
struct SignatureProblem {
  SignatureFailure kind;
  std::string detail;
};

class VerifiedProgram;

// Opens the program and checks its signature against the system's trusted roots and
// the publisher.
[[nodiscard]] Result<VerifiedProgram, SignatureProblem> verify_code_signature(const std::filesystem::path& program,
                                                                              const Publisher& publisher);

// A program that passed the check, held open until it is started or dropped. Only the
// check makes one, so holding one means the file it holds was checked.
class VerifiedProgram {
 public:
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // The open file that was checked: a descriptor on POSIX, a HANDLE on Windows.
  [[nodiscard]] std::intptr_t native_handle() const noexcept { return file_.native(); }

 private:
  friend Result<VerifiedProgram, SignatureProblem> verify_code_signature(const std::filesystem::path& program,
                                                                         const Publisher& publisher);
  VerifiedProgram(std::filesystem::path path, FileHandle file) noexcept
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  FileHandle file_;
};

}  // namespace platform
