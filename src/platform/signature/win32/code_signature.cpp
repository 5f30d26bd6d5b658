// Authenticode, checked by the system's WinVerifyTrust through the very handle that
// is later started (process_start.cpp): the file is opened denying writers and
// deleters and stays open until the setup program has been created, so the bytes
// that were verified are the bytes that run.
#include "platform/signature/code_signature.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/win32/certificate_table.hpp"
#include "platform/signature/win32/publisher_trust.hpp"
#include "platform/signature/win32/trust_error_text.hpp"
#include "platform/signature/win32/signed_message.hpp"
#include "platform/signature/win32/timestamp.hpp"

namespace platform {

namespace {

// The details of the failures, in one place.
constexpr const char* text_table_unreadable = "the certificate table lies outside the file";
constexpr const char* text_table_too_large = "the certificate table is too large";
constexpr const char* text_no_signer = "the signer's certificate cannot be read";

// The unsigned attributes a signature may carry: a timestamp, which its authority
// adds after signing and signs itself, as an RFC 3161 token or as Authenticode's
// older countersignature. A nested second signature is turned down: it would be a
// signature that nobody checks here.
constexpr const char* oid_rfc3161_timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* timestamp_attributes[] = {szOID_RSA_counterSign, oid_rfc3161_timestamp};

// A certificate table holds a signature and its certificates: some kilobytes.
constexpr std::uint32_t largest_table = 1u << 20;
constexpr DWORD header_bytes = 4096;

// The table is checked after WinVerifyTrust has accepted the signature in it.
Result<void, SignatureProblem> check_certificate_table(const FileHandle& file) {
  // The headers may be longer than the file: a short read is all of them.
  std::vector<std::uint8_t> headers(header_bytes);
  const Result<std::size_t> read = file.read_at(0, headers.data(), headers.size());
  if (!read) return SignatureProblem{SignatureFailure::unreadable, read.error().text()};
  headers.resize(read.value());
  const auto location = win32::find_certificate_table(headers);
  if (!location) return SignatureProblem{SignatureFailure::unsigned_program, {}};
  if (location->size > largest_table) return SignatureProblem{SignatureFailure::damaged, text_table_too_large};
  std::vector<std::uint8_t> table(location->size);
  if (const auto whole = file.read_exact_at(location->offset, table); !whole) {
    if (whole.error().system) return SignatureProblem{SignatureFailure::unreadable, whole.error().text()};
    return SignatureProblem{SignatureFailure::damaged, text_table_unreadable};
  }
  return win32::check_certificate_table(table);
}

SignatureProblem trust_failure(LONG status) {
  const std::string text = win32::trust_error_text(static_cast<HRESULT>(status));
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

// The signer's chain as the system verified it: the certificate that made the
// signature first, never another certificate that merely travels in the signature.
std::vector<PCCERT_CONTEXT> signer_chain(CRYPT_PROVIDER_SGNR* signer) {
  std::vector<PCCERT_CONTEXT> chain;
  if (signer == nullptr || signer->pasCertChain == nullptr) return chain;
  for (DWORD i = 0; i < signer->csCertChain; ++i) chain.push_back(signer->pasCertChain[i].pCert);
  return chain;
}

// Anyone can add certificates, revocation lists and unsigned attributes to a signed
// program without the key, and it still verifies: a signature may carry the
// certificates of the signer's and its timestamp's chains and a timestamp, nothing else.
Result<void, SignatureProblem> check_message(CRYPT_PROVIDER_DATA* data, CRYPT_PROVIDER_SGNR* signer) {
  HCRYPTMSG message = data->hMsg;
  if (message == nullptr) return SignatureProblem{SignatureFailure::damaged, text_no_signer};
  if (win32::message_number(message, CMSG_SIGNER_COUNT_PARAM).value_or(0) != 1)
    return SignatureProblem{SignatureFailure::damaged, text_signer_count};
  if (win32::message_number(message, CMSG_CRL_COUNT_PARAM).value_or(0) != 0)
    return SignatureProblem{SignatureFailure::damaged, text_revocation_lists};

  std::vector<PCCERT_CONTEXT> allowed = signer_chain(signer);
  for (DWORD i = 0; i < signer->csCounterSigners; ++i) {
    const auto counter = signer_chain(&signer->pasCounterSigners[i]);
    allowed.insert(allowed.end(), counter.begin(), counter.end());
  }
  const DWORD certificates = win32::message_number(message, CMSG_CERT_COUNT_PARAM).value_or(0);
  for (DWORD i = 0; i < certificates; ++i) {
    DWORD size = 0;
    if (!CryptMsgGetParam(message, CMSG_CERT_PARAM, i, nullptr, &size))
      return SignatureProblem{SignatureFailure::damaged, last_error_text()};
    std::vector<BYTE> encoded(size);
    if (!CryptMsgGetParam(message, CMSG_CERT_PARAM, i, encoded.data(), &size))
      return SignatureProblem{SignatureFailure::damaged, last_error_text()};
    encoded.resize(size);
    const bool in_chain = std::any_of(allowed.begin(), allowed.end(), [&](PCCERT_CONTEXT c) {
      return c != nullptr && c->cbCertEncoded == encoded.size() &&
             std::equal(encoded.begin(), encoded.end(), c->pbCertEncoded);
    });
    if (!in_chain) return SignatureProblem{SignatureFailure::damaged, text_outside_chain};
  }

  // No attributes: Windows fails with CRYPT_E_ATTRIBUTES_MISSING, Wine succeeds with
  // nothing to give.
  DWORD size = 0;
  const bool has_attributes = CryptMsgGetParam(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0, nullptr, &size);
  if (!has_attributes && GetLastError() != static_cast<DWORD>(CRYPT_E_ATTRIBUTES_MISSING))
    return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  if (has_attributes && size >= sizeof(CRYPT_ATTRIBUTES)) {
    std::vector<BYTE> buffer(size);
    if (!CryptMsgGetParam(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0, buffer.data(), &size))
      return SignatureProblem{SignatureFailure::damaged, last_error_text()};
    const auto* attributes = reinterpret_cast<const CRYPT_ATTRIBUTES*>(buffer.data());
    for (DWORD i = 0; i < attributes->cAttr; ++i) {
      const char* oid = attributes->rgAttr[i].pszObjId;
      const bool timestamp =
          oid != nullptr && std::any_of(std::begin(timestamp_attributes), std::end(timestamp_attributes),
                                        [&](const char* allowed) { return std::strcmp(oid, allowed) == 0; });
      if (!timestamp) return SignatureProblem{SignatureFailure::damaged, text_unsigned_attributes};
    }
  }
  return {};
}

// When the signer's chain is judged: at the time of its RFC 3161 timestamp when that
// counts (win32::judgement_time_of), else now. Windows' policy weighs the time by its
// own rules, which Wine's does not do at all; the rules here are the updater's on
// every system. The older Authenticode countersignature moves nothing: these rules
// are not applied to it, and a time nobody here has checked must not count.
Result<std::optional<FILETIME>, SignatureProblem> signature_time(const CMSG_SIGNER_INFO& signer_info,
                                                                 PCCERT_CONTEXT signer, const Publisher& publisher) {
  const std::vector<BYTE> signature_value(signer_info.EncryptedHash.pbData,
                                          signer_info.EncryptedHash.pbData + signer_info.EncryptedHash.cbData);
  // check_message has let only timestamps through.
  DWORD timestamps = 0;
  const CRYPT_ATTRIBUTE* token = nullptr;
  for (DWORD i = 0; i < signer_info.UnauthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer_info.UnauthAttrs.rgAttr[i];
    timestamps += attribute.cValue;
    if (attribute.pszObjId != nullptr && std::strcmp(attribute.pszObjId, oid_rfc3161_timestamp) == 0) token = &attribute;
  }
  if (timestamps > 1) return SignatureProblem{SignatureFailure::damaged, text_two_timestamps};
  if (token == nullptr || token->cValue == 0) return std::optional<FILETIME>{};
  const std::vector<BYTE> der(token->rgValue[0].pbData, token->rgValue[0].pbData + token->rgValue[0].cbData);
  return win32::judgement_time_of(der, signature_value, signer, publisher.timestamp_authority_keys);
}

// The signer's chain as the system builds it at `at` (now when empty), from its roots
// and the certificates the signature carries, judged for time as for everything else.
Result<void, SignatureProblem> check_chain_at(HCRYPTMSG message, PCCERT_CONTEXT signer,
                                              const std::optional<FILETIME>& at) {
  win32::CertificateStore carried(CertOpenStore(CERT_STORE_PROV_MSG, win32::message_encoding, 0, 0, message));
  if (carried.get() == nullptr) return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  win32::CertificateChain chain;
  bool wrong_usage = false;
  TRY(win32::build_chain(signer, carried.get(), szOID_PKIX_KP_CODE_SIGNING, at ? &*at : nullptr,
                         SignatureFailure::untrusted, chain, wrong_usage));
  if (wrong_usage) return SignatureProblem{SignatureFailure::untrusted, text_no_code_signing};
  return {};
}

// Succeeds when the verified signature is the publisher's, in its strict form.
Result<void, SignatureProblem> check_signer(HANDLE state, const Publisher& publisher) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (data == nullptr) return SignatureProblem{SignatureFailure::damaged, text_no_signer};
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (signer == nullptr) return SignatureProblem{SignatureFailure::damaged, text_no_signer};
  const std::vector<PCCERT_CONTEXT> chain = signer_chain(signer);
  if (chain.empty() || chain.front() == nullptr) return SignatureProblem{SignatureFailure::damaged, text_no_signer};
  TRY(check_message(data, signer));
  const std::vector<BYTE> info_bytes = win32::message_bytes(data->hMsg, CMSG_SIGNER_INFO_PARAM);
  if (info_bytes.size() < sizeof(CMSG_SIGNER_INFO)) return SignatureProblem{SignatureFailure::damaged, text_no_signer};
  const auto* signer_info = reinterpret_cast<const CMSG_SIGNER_INFO*>(info_bytes.data());
  // A collision in a weak digest would let this signature pass for another program.
  if (win32::digest_algorithm(*signer_info) == nullptr)
    return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  // The chain the system verified, as it found it; its policy passed it. Time is
  // judged below, on a chain built at the time that counts: the policy's chain here
  // is built for now, and a timestamped signature outlives its certificate.
  bool wrong_usage = false;
  TRY(win32::check_chain_status(signer->pChainContext, 0, SignatureFailure::untrusted, wrong_usage,
                                CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED));
  TRY(win32::check_publisher_certificate(chain, publisher));
  const std::optional<FILETIME> at = TRY(signature_time(*signer_info, chain.front(), publisher));
  TRY(check_chain_at(data->hMsg, chain.front(), at));
  // The publisher's checks word a usage their own rules refuse; one that only the
  // system refuses (a restriction in its store) is refused all the same.
  if (wrong_usage) return SignatureProblem{SignatureFailure::untrusted, text_no_code_signing};
  return {};
}

Result<void, SignatureProblem> verify_trust(const std::filesystem::path& path, const FileHandle& file,
                                            const Publisher& publisher) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = reinterpret_cast<HANDLE>(file.native());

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

  // The state is closed on every path, so the checks run in a function of their own.
  const auto checks = [&]() -> Result<void, SignatureProblem> {
    if (status != ERROR_SUCCESS) return trust_failure(status);
    TRY(check_certificate_table(file));
    return check_signer(trust.hWVTStateData, publisher);
  };
  Result<void, SignatureProblem> checked = checks();

  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
  return checked;
}

}  // namespace

Result<VerifiedProgram, SignatureProblem> verify_code_signature(const std::filesystem::path& program,
                                                                const Publisher& publisher) {
  // Readers may share the file; writers and deleters may not while we hold it.
  // Backup semantics let a folder be opened too, so that it is told apart below.
  const HANDLE handle = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SignatureProblem{SignatureFailure::unreadable, last_error_text()};
  FileHandle file(reinterpret_cast<std::intptr_t>(handle));

  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info))
    return SignatureProblem{SignatureFailure::unreadable, last_error_text()};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK)
    return SignatureProblem{SignatureFailure::not_a_file, {}};

  TRY(verify_trust(program, file, publisher));
  return VerifiedProgram(program, std::move(file));
}

}  // namespace platform
