// The words for a trust or chain error that WinVerifyTrust or the chain engine
// returns, with the error's symbolic name: "the certificate has expired
// (CERT_E_EXPIRED)". The system's message table has no text for many of these codes
// (and Wine's has none at all), which left a refusal as a bare number.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// An error this does not know keeps the system error text.
[[nodiscard]] std::string trust_error_text(HRESULT error);

}  // namespace platform::win32
