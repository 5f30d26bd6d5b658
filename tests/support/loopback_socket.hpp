// Plain TCP sockets on 127.0.0.1 for the listener that never answers, over the
// system's own socket calls (one implementation file per platform).
#pragma once

#include <cstdint>

namespace testsupport::loopback {

using Socket = std::intptr_t;  // a descriptor on POSIX, a SOCKET on Windows
constexpr Socket no_socket = -1;

// A socket bound to a free port on 127.0.0.1; the port is stored in `port`. Throws
// when none can be had.
[[nodiscard]] Socket bind_free_port(int& port);
// Starts listening; false on failure.
[[nodiscard]] bool listen(Socket socket);
// Waits up to `timeout_ms` for a connection and accepts it; no_socket when none came.
[[nodiscard]] Socket accept_within(Socket listener, int timeout_ms);
void close(Socket socket);

}  // namespace testsupport::loopback
