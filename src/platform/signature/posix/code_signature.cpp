// The appended signature, in the layout of the Linux kernel's module signatures so
// that standard tools can make it (tools/sign-program.sh):
//
//   [program bytes][PKCS#7 SignedData, DER, detached over the program bytes]
//   [12-byte trailer: algo, hash, id_type = 2, signer_len, key_id_len, 3 bytes of
//    padding, all zero but id_type; big-endian u32 length of the PKCS#7]
//   ["~Module signature appended~\n"]
//
// An ELF program runs unchanged with the signature appended.
#include "platform/signature/code_signature.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/error_text.hpp"
#include "platform/ownership.hpp"
#include "platform/posix/beneath.hpp"
#include "platform/signature/posix/openssl.hpp"
#include "platform/signature/posix/publisher_trust.hpp"
#include "platform/posix/retry.hpp"
#include "platform/signature/posix/signature_structure.hpp"
#include "platform/signature/texts.hpp"

namespace platform {

namespace {

constexpr std::string_view signature_marker = "~Module signature appended~\n";
constexpr std::size_t trailer_size = 12;
constexpr std::uint8_t id_type_pkcs7 = 2;
// A signature holds a certificate chain of a few kilobytes; anything far larger is
// not one of ours, and is not read into memory.
constexpr std::uint32_t largest_signature = 1u << 20;

// The details of the failures, in one place.
constexpr const char* text_trailer_incomplete = "the signature trailer is incomplete";
constexpr const char* text_trailer_malformed = "the signature trailer is malformed";
constexpr const char* text_length_does_not_fit = "the signature length does not fit the file";
constexpr const char* text_too_large = "the signature is too large";

// Fills the buffer from `offset`. A file that ends first has shrunk while being checked.
Result<void, SignatureProblem> read_exactly(const FileHandle& file, std::uint64_t offset,
                                           std::span<unsigned char> buffer) {
  Result<void, IncompleteRead> read = file.read_exact_at(offset, buffer);
  if (read) return {};
  if (read.error().system) return SignatureProblem{SignatureFailure::unreadable, read.error().text()};
  return SignatureProblem{SignatureFailure::altered, {}};
}

// Where the signature lies, read from the trailer at the end of the file.
struct SignatureLocation {
  std::uint64_t program_length;
  std::uint32_t signature_length;
};

Result<SignatureLocation, SignatureProblem> locate_signature(const FileHandle& file, std::uint64_t file_size) {
  if (file_size < signature_marker.size()) return SignatureProblem{SignatureFailure::unsigned_program, {}};
  std::array<unsigned char, signature_marker.size()> marker{};
  TRY(read_exactly(file, file_size - marker.size(), marker));
  if (std::string_view(reinterpret_cast<const char*>(marker.data()), marker.size()) != signature_marker)
    return SignatureProblem{SignatureFailure::unsigned_program, {}};

  const std::uint64_t trailer_end = file_size - signature_marker.size();
  if (trailer_end < trailer_size) return SignatureProblem{SignatureFailure::damaged, text_trailer_incomplete};
  std::array<std::uint8_t, trailer_size> trailer{};
  TRY(read_exactly(file, trailer_end - trailer_size, trailer));
  const std::uint8_t algo = trailer[0], hash = trailer[1], id_type = trailer[2], signer_length = trailer[3],
                     key_id_length = trailer[4];
  if (id_type != id_type_pkcs7 || algo != 0 || hash != 0 || signer_length != 0 || key_id_length != 0 ||
      trailer[5] != 0 || trailer[6] != 0 || trailer[7] != 0)
    return SignatureProblem{SignatureFailure::damaged, text_trailer_malformed};
  const std::uint32_t signature_length = (std::uint32_t{trailer[8]} << 24) | (std::uint32_t{trailer[9]} << 16) |
                                         (std::uint32_t{trailer[10]} << 8) | std::uint32_t{trailer[11]};
  const std::uint64_t before_trailer = trailer_end - trailer_size;
  // Smaller, not equal: a signature over no program at all is no setup program.
  if (signature_length == 0 || signature_length >= before_trailer)
    return SignatureProblem{SignatureFailure::damaged, text_length_does_not_fit};
  if (signature_length > largest_signature) return SignatureProblem{SignatureFailure::damaged, text_too_large};
  return SignatureLocation{before_trailer - signature_length, signature_length};
}

Result<void, SignatureProblem> check_signature(const FileHandle& file, const Publisher& publisher) {
  // Checked bytes are only worth something while nobody else can change them.
  if (Result<void, NotOwn> own = check_own_file(file); !own) {
    switch (own.error().kind) {
      case NotOwnKind::unreadable:
        return SignatureProblem{SignatureFailure::unreadable, std::move(own).error().detail};
      case NotOwnKind::not_a_file:
        return SignatureProblem{SignatureFailure::not_a_file, {}};
      case NotOwnKind::exposed:
        return SignatureProblem{SignatureFailure::exposed, std::move(own).error().detail};
    }
  }
  struct stat st {};
  if (::fstat(static_cast<int>(file.native()), &st) != 0)
    return SignatureProblem{SignatureFailure::unreadable, system_error_text(errno)};

  const SignatureLocation location = TRY(locate_signature(file, static_cast<std::uint64_t>(st.st_size)));

  std::vector<unsigned char> der(location.signature_length);
  TRY(read_exactly(file, location.program_length, der));
  const posix::ParsedSignature signature = TRY(posix::parse_signature(der));
  // A collision in a weak digest would let a signature made over one program pass
  // for another.
  if (!posix::strong_digest(signature.signer)) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  TRY(posix::check_signature_structure(der));

  return posix::verify_signed_bytes(signature.cms.get(), signature.signer, file, location.program_length, publisher);
}

}  // namespace

Result<VerifiedProgram, SignatureProblem> verify_code_signature(const std::filesystem::path& program,
                                                                const Publisher& publisher) {
  // Neither the folder nor the program is reached through a link (ELOOP), so what is
  // checked is the file extracted there. Non-blocking, so that a FIFO under the
  // program's name cannot hang the open; it is turned down as not a file right after.
  const std::filesystem::path parent = program.has_parent_path() ? program.parent_path() : ".";
  const FileHandle folder(posix::open_folder_no_follow(AT_FDCWD, parent.c_str()));
  if (!folder.is_open()) return SignatureProblem{SignatureFailure::unreadable, system_error_text(errno)};
  FileHandle file(posix::retry_interrupted([&] {
    return ::openat(static_cast<int>(folder.native()), program.filename().c_str(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  }));
  if (!file.is_open()) return SignatureProblem{SignatureFailure::unreadable, system_error_text(errno)};
  Result<void, SignatureProblem> checked = check_signature(file, publisher);
  // What OpenSSL noted on the way (a missing certificate folder, say) is not for
  // whoever uses OpenSSL next on this thread.
  ERR_clear_error();
  if (!checked) return std::move(checked).error();
  return VerifiedProgram(program, std::move(file));
}

}  // namespace platform
