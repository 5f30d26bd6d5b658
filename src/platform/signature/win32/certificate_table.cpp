/*
 * Finds the certificate table through a PE file's headers, then judges the table's bytes. The
 * caller works between the two steps: it loads the range the first one returns and hands those
 * bytes to the second. Lengths and offsets come from the file itself, so they are tested before
 * the reads that depend on them.
 */
#include "platform/signature/win32/certificate_table.hpp"

#include <algorithm>

#include "base/little_endian.hpp"
#include "platform/signature/der.hpp"

namespace platform::win32 {
namespace {

// The faults, in one place.
constexpr const char* fault_entry_length = "the certificate table's entry length is wrong";
constexpr const char* fault_entry_type = "the certificate table holds no PKCS#7 signature";
constexpr const char* fault_not_der = "the signature is not a DER-encoded PKCS#7 structure";
constexpr const char* fault_extra_data = "the certificate table holds data after the signature";

using quorvane::base::read_le16;
using quorvane::base::read_le32;

constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::uint32_t security_directory = 4;
constexpr std::uint16_t pkcs_signed_data = 0x0002;
constexpr std::size_t entry_header = 8;  // dwLength, wRevision, wCertificateType
constexpr std::uint8_t der_sequence = 0x30;  // the PKCS#7 ContentInfo

}  // namespace

std::optional<CertificateTableLocation> find_certificate_table(std::span<const std::uint8_t> headers) {
  if (headers.size() < 0x40 || headers[0] != 'M' || headers[1] != 'Z') return std::nullopt;
  const std::size_t pe = read_le32(headers, 0x3C);
  // Subtracting only after the first test keeps the difference from wrapping. The 26 bytes are the
  // PE signature (4), the COFF header (20) and the magic read below (2).
  if (pe > headers.size() || headers.size() - pe < 24 + 2) return std::nullopt;
  if (headers[pe] != 'P' || headers[pe + 1] != 'E' || headers[pe + 2] != 0 || headers[pe + 3] != 0) return std::nullopt;
  const std::size_t optional_header = pe + 24;
  const std::uint32_t magic = read_le16(headers, optional_header);
  std::size_t count_at;
  if (magic == pe32_magic) {
    count_at = optional_header + 92;
  } else if (magic == pe32_plus_magic) {
    count_at = optional_header + 108;
  } else {
    return std::nullopt;
  }
  // Directory entries take eight bytes and follow the four-byte count, so this one starts 92 + 4 +
  // 32 = 128 bytes into a PE32 optional header, 144 into a PE32+ one.
  const std::size_t entry = count_at + 4 + security_directory * 8;
  if (headers.size() < entry + 8 || read_le32(headers, count_at) <= security_directory) return std::nullopt;
  // The security directory holds a file offset, not an address in the loaded image. Neither value
  // is compared with the file's length here.
  const CertificateTableLocation location{read_le32(headers, entry), read_le32(headers, entry + 4)};
  if (location.offset == 0 || location.size == 0) return std::nullopt;
  return location;
}

namespace {

// Nothing when the table is strict; otherwise what is wrong with it.
std::optional<std::string> table_fault(std::span<const std::uint8_t> table) {
  if (table.size() < entry_header) return fault_entry_length;
  const std::size_t entry_length = read_le32(table, 0);
  if (entry_length < entry_header || entry_length > table.size()) return fault_entry_length;
  if (read_le16(table, 6) != pkcs_signed_data) return fault_entry_type;
  const auto signature = table.subspan(entry_header, entry_length - entry_header);
  std::span<const std::uint8_t> after_signature = signature;
  if (!der::take(after_signature, der_sequence)) return fault_not_der;
  // The entry is padded to a multiple of eight bytes, with zeros, and nothing follows it.
  const std::size_t used = entry_header + (signature.size() - after_signature.size());
  // With a 1001-byte signature, used is 1009 and padded 1016, so seven zero bytes must follow. The
  // whole table is measured, so the entry length may include the padding or leave it out.
  const std::size_t padded = (used + 7) / 8 * 8;
  if (table.size() != padded) return fault_extra_data;
  if (!std::all_of(table.begin() + static_cast<std::ptrdiff_t>(used), table.end(), [](std::uint8_t b) { return b == 0; }))
    return fault_extra_data;
  return std::nullopt;
}

}  // namespace

Result<void, SignatureProblem> check_certificate_table(std::span<const std::uint8_t> table) {
  if (auto fault = table_fault(table)) return SignatureProblem{SignatureFailure::damaged, std::move(*fault)};
  return {};
}

}  // namespace platform::win32
