// Authenticode, checked by the system's WinVerifyTrust through the very handle that
// is later started (process_start.cpp): the file is opened denying writers and
// deleters and stays open until the setup program has been created, so the bytes
// that were verified are the bytes that run.
#include "platform/code_signature.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/win32/certificate_table.hpp"
#include "platform/win32/utf16.hpp"

namespace platform {

VerifiedProgram::VerifiedProgram(VerifiedProgram&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

VerifiedProgram& VerifiedProgram::operator=(VerifiedProgram&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

VerifiedProgram::~VerifiedProgram() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

SignatureCheck SignatureCheck::passed(std::filesystem::path path, std::intptr_t handle) {
  return SignatureCheck(VerifiedProgram(std::move(path), handle), SignatureFailure::unreadable, {});
}

SignatureCheck SignatureCheck::failed(SignatureFailure failure, std::string detail) {
  return SignatureCheck(VerifiedProgram({}, -1), failure, std::move(detail));
}

namespace {

// The details of the failures, in one place.
constexpr const char* text_table_unreadable = "the certificate table lies outside the file";
constexpr const char* text_table_too_large = "the certificate table is too large";
constexpr const char* text_no_signer = "the signer's certificate cannot be read";

// A certificate table holds a signature and its certificates: some kilobytes.
constexpr std::uint32_t largest_table = 1u << 20;
constexpr DWORD header_bytes = 4096;

struct Failure {
  SignatureFailure kind;
  std::string detail;
};

class OpenFile {
 public:
  explicit OpenFile(HANDLE handle) : handle_(handle) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::optional<std::vector<std::uint8_t>> read_at(HANDLE file, std::uint64_t offset, DWORD size) {
  std::vector<std::uint8_t> bytes(size);
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD n = 0;
    if (!ReadFile(file, bytes.data() + done, size - done, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

// The table is checked after WinVerifyTrust has accepted the signature in it.
std::optional<Failure> check_certificate_table(HANDLE file) {
  const auto headers = read_at(file, 0, header_bytes);
  if (!headers) return Failure{SignatureFailure::unreadable, last_error_text()};
  const auto location = win32::find_certificate_table(*headers);
  if (!location) return Failure{SignatureFailure::unsigned_program, {}};
  if (location->size > largest_table) return Failure{SignatureFailure::damaged, text_table_too_large};
  const auto table = read_at(file, location->offset, location->size);
  if (!table) return Failure{SignatureFailure::unreadable, last_error_text()};
  if (table->size() != location->size) return Failure{SignatureFailure::damaged, text_table_unreadable};
  if (auto fault = win32::certificate_table_fault(*table)) return Failure{SignatureFailure::damaged, *fault};
  return std::nullopt;
}

Failure trust_failure(LONG status) {
  const std::string text = system_error_text(static_cast<int>(status));
  switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      return {SignatureFailure::unsigned_program, {}};
    case TRUST_E_BAD_DIGEST:
    case CRYPT_E_HASH_VALUE:
      return {SignatureFailure::altered, {}};
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_WRONG_USAGE:
    case CERT_E_REVOKED:
    case CERT_E_UNTRUSTEDCA:
    case TRUST_E_EXPLICIT_DISTRUST:
    case TRUST_E_CERT_SIGNATURE:
    case TRUST_E_BASIC_CONSTRAINTS:
    case TRUST_E_FINANCIAL_CRITERIA:
    case CRYPT_E_SECURITY_SETTINGS:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
      return {SignatureFailure::untrusted, text};
    default:
      return {SignatureFailure::damaged, text};
  }
}

// The name of the certificate that made the signature: the first certificate of the
// signer's own chain, never another certificate that merely travels in the signature.
std::optional<std::string> signer_name(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (data == nullptr) return std::nullopt;
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return std::nullopt;
  PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
  if (certificate == nullptr) return std::nullopt;
  const DWORD size = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring name(size, L'\0');
  CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  name.resize(size - 1);
  return win32::utf16_to_utf8_lossy(name);
}

// Nothing on success; otherwise why the signature does not pass.
std::optional<Failure> verify_trust(const std::filesystem::path& path, HANDLE file, std::string_view publisher) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;

  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file_info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  // No network: a setup program must not wait on certificate downloads.
  trust.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE: no window of ours may be used for a trust dialog.
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

  std::optional<Failure> failure;
  if (status != ERROR_SUCCESS) {
    failure = trust_failure(status);
  } else if (auto table_fault = check_certificate_table(file)) {
    failure = std::move(table_fault);
  } else if (auto name = signer_name(trust.hWVTStateData); !name) {
    failure = Failure{SignatureFailure::damaged, text_no_signer};
  } else if (*name != publisher) {
    failure = Failure{SignatureFailure::wrong_publisher, *name};
  }

  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  return failure;
}

}  // namespace

SignatureCheck verify_code_signature(const std::filesystem::path& program, std::string_view publisher) {
  // Readers may share the file; writers and deleters may not while we hold it.
  // Backup semantics let a folder be opened too, so that it is told apart below.
  OpenFile file(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return SignatureCheck::failed(SignatureFailure::unreadable, last_error_text());

  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    return SignatureCheck::failed(SignatureFailure::unreadable, last_error_text());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file.get()) != FILE_TYPE_DISK)
    return SignatureCheck::failed(SignatureFailure::not_a_file, {});

  if (auto failure = verify_trust(program, file.get(), publisher))
    return SignatureCheck::failed(failure->kind, std::move(failure->detail));
  return SignatureCheck::passed(program, reinterpret_cast<std::intptr_t>(file.release()));
}

}  // namespace platform
