// The strict form of an Authenticode certificate table. Windows checks the
// signature inside the table but, unless told otherwise, ignores bytes placed after
// it (CVE-2013-3900), so a signed program could carry changed data there and still
// verify. We accept exactly one PKCS#7 entry followed by at most the zero bytes
// that pad it to a multiple of eight.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/signature/code_signature.hpp"  // SignatureProblem
#include "platform/result.hpp"

namespace platform::win32 {

// Where the certificate table lies in a PE file, from its security data directory.
struct CertificateTableLocation {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// Reads the location from the file's first bytes (its headers); nothing when the
// bytes are not a PE file or name no certificate table.
[[nodiscard]] std::optional<CertificateTableLocation> find_certificate_table(std::span<const std::uint8_t> headers);

// Succeeds when the table is strict; otherwise the signature is damaged by what is
// wrong with it.
[[nodiscard]] Result<void, SignatureProblem> check_certificate_table(std::span<const std::uint8_t> table);

}  // namespace platform::win32
