// Whether the system's TLS provider checks server certificates (chain and name) for
// the HTTP client. Windows' Schannel does; Wine's Schannel, under which the Windows
// build's tests run, accepts any certificate, so tests of those checks are skipped
// there and can only be confirmed on Windows itself.
#pragma once

namespace testsupport {

[[nodiscard]] bool system_checks_server_certificates();

}  // namespace testsupport
