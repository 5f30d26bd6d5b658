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

namespace platform {

// Whose signature is accepted: the signer's common name must be `name` exactly. When
// `keys` is not empty, some certificate of the signer's verified chain (the signer,
// an intermediate or the root) must also carry one of these public keys, each the
// SHA-256 of a DER SubjectPublicKeyInfo in lowercase hexadecimal: a name alone can be
// issued to someone else by any CA the system trusts, a key cannot.
struct Publisher {
  std::string_view name;
  std::span<const std::string_view> keys;
};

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
};

// A program that passed the check, held open until it is started or dropped.
class VerifiedProgram {
 public:
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // The open file that was checked: a descriptor on POSIX, a HANDLE on Windows.
  [[nodiscard]] std::intptr_t native_handle() const noexcept { return file_.native(); }

 private:
  friend class SignatureCheck;
  VerifiedProgram(std::filesystem::path path, FileHandle file) noexcept
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  FileHandle file_;
};

class [[nodiscard]] SignatureCheck {
 public:
  [[nodiscard]] bool ok() const noexcept { return program_.file_.is_open(); }
  explicit operator bool() const noexcept { return ok(); }

  // Only when ok().
  [[nodiscard]] const VerifiedProgram& program() const& noexcept { return program_; }
  [[nodiscard]] VerifiedProgram&& program() && noexcept { return std::move(program_); }

  // Only when !ok().
  [[nodiscard]] SignatureFailure failure() const noexcept { return failure_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

 private:
  friend SignatureCheck verify_code_signature(const std::filesystem::path& program, const Publisher& publisher);
  static SignatureCheck passed(std::filesystem::path path, FileHandle file) {
    return SignatureCheck(VerifiedProgram(std::move(path), std::move(file)), SignatureFailure::unreadable, {});
  }
  static SignatureCheck failed(SignatureFailure failure, std::string detail) {
    return SignatureCheck(VerifiedProgram({}, FileHandle{}), failure, std::move(detail));
  }

  SignatureCheck(VerifiedProgram program, SignatureFailure failure, std::string detail)
      : program_(std::move(program)), failure_(failure), detail_(std::move(detail)) {}

  VerifiedProgram program_;
  SignatureFailure failure_;
  std::string detail_;
};

// Opens the program and checks its signature against the system's trusted roots and
// the publisher.
[[nodiscard]] SignatureCheck verify_code_signature(const std::filesystem::path& program, const Publisher& publisher);

// The same with no key pinned: `publisher` is the signer name that must match exactly.
[[nodiscard]] inline SignatureCheck verify_code_signature(const std::filesystem::path& program,
                                                          std::string_view publisher) {
  return verify_code_signature(program, Publisher{publisher, {}});
}

}  // namespace platform
