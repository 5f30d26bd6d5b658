/*
 * Turns a trust or chain error code into readable words by searching a fixed table, and falls back
 * to the system's text for a code that is not listed.
 */
#include "platform/signature/win32/trust_error_text.hpp"

#include <wincrypt.h>
#include <wintrust.h>

#include "platform/error_text.hpp"

namespace platform::win32 {

std::string trust_error_text(HRESULT error) {
  // The words point at string literals, which live as long as the program, so the table owns
  // nothing.
  struct Named {
    HRESULT error;
    const char* words;
  };
// The # operator takes the argument as written, before macro expansion, so the symbolic name is
// kept while the first use of code still yields its value. Adjacent literals then join, so words
// must be a string literal. CERT_E_ROLE, for example, ends in " (CERT_E_ROLE)". Passing a code
// through another macro first would put its expansion in the text instead.
#define QUORVANE_NAMED(code, words) Named{code, words " (" #code ")"}
  // Two entries may share their words, as CERT_E_REVOCATION_FAILURE and
  // CRYPT_E_NO_REVOCATION_CHECK do; the appended name still tells them apart. A new code needs
  // just one more line here.
  static constexpr Named named[] = {
      QUORVANE_NAMED(CERT_E_EXPIRED, "the certificate has expired"),
      QUORVANE_NAMED(CERT_E_VALIDITYPERIODNESTING, "a certificate's validity period is not within its issuer's"),
      QUORVANE_NAMED(CERT_E_UNTRUSTEDROOT, "the root is not trusted"),
      QUORVANE_NAMED(CERT_E_UNTRUSTEDTESTROOT, "the root is a test root, which is not trusted"),
      QUORVANE_NAMED(CERT_E_CHAINING, "no chain to a trusted root can be built"),
      QUORVANE_NAMED(CERT_E_ISSUERCHAINING, "a certificate's issuer cannot be found"),
      QUORVANE_NAMED(CERT_E_UNTRUSTEDCA, "a CA certificate of the chain is not trusted"),
      QUORVANE_NAMED(CERT_E_WRONG_USAGE, "the certificate is not valid for this usage"),
      QUORVANE_NAMED(CERT_E_PURPOSE, "the certificate is not valid for the requested purpose"),
      QUORVANE_NAMED(CERT_E_REVOKED, "the certificate has been revoked"),
      QUORVANE_NAMED(CERT_E_REVOCATION_FAILURE, "whether the certificate is revoked cannot be checked"),
      QUORVANE_NAMED(CERT_E_CRITICAL, "a certificate carries a critical extension that is not understood"),
      QUORVANE_NAMED(CERT_E_ROLE, "a certificate that may only sign data is used as a CA"),
      QUORVANE_NAMED(CERT_E_PATHLENCONST, "the chain is longer than a CA certificate allows"),
      QUORVANE_NAMED(CERT_E_MALFORMED, "a certificate is malformed"),
      QUORVANE_NAMED(CERT_E_INVALID_NAME, "a certificate's name is outside its issuer's name constraints"),
      QUORVANE_NAMED(CERT_E_INVALID_POLICY, "a certificate's policy is not allowed"),
      QUORVANE_NAMED(TRUST_E_EXPLICIT_DISTRUST, "the certificate is explicitly distrusted"),
      QUORVANE_NAMED(TRUST_E_CERT_SIGNATURE, "the signature of a certificate in the chain does not verify"),
      QUORVANE_NAMED(TRUST_E_BASIC_CONSTRAINTS, "a certificate's basic constraints are not met"),
      QUORVANE_NAMED(TRUST_E_FINANCIAL_CRITERIA, "a certificate does not meet the financial criteria"),
      QUORVANE_NAMED(TRUST_E_SUBJECT_NOT_TRUSTED, "the subject is not trusted for this action"),
      QUORVANE_NAMED(TRUST_E_TIME_STAMP, "the timestamp cannot be verified"),
      QUORVANE_NAMED(TRUST_E_COUNTER_SIGNER, "the timestamp's signer is not valid"),
      QUORVANE_NAMED(CRYPT_E_SECURITY_SETTINGS, "the system's security settings do not allow this signature"),
      QUORVANE_NAMED(CRYPT_E_NO_REVOCATION_CHECK, "whether the certificate is revoked cannot be checked"),
      QUORVANE_NAMED(CRYPT_E_REVOCATION_OFFLINE, "the revocation server is offline"),
  };
#undef QUORVANE_NAMED
  // The first match wins, so the order of the entries matters only if a code were listed twice.
  for (const Named& one : named)
    if (one.error == error) return one.words;
  // HRESULT and int are both 32 bits wide on Windows, so the cast keeps a failure code's negative
  // value intact.
  return system_error_text(static_cast<int>(error));
}

}  // namespace platform::win32
