/*
 * Gives tests a TCP listener on the loopback address through Winsock. A caller binds first, which
 * also starts Winsock and reports the port, then listens, then accepts with a time limit, and
 * closes both sockets itself. Binding throws on failure, while the later steps report it in their
 * return value.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "support/loopback_socket.hpp"

namespace testsupport::loopback {
namespace {

// Winsock must be started once per process before the first socket call.
void start_winsock() {
  // The static's initialiser runs once, even with several threads; a failed start is remembered
  // too, so each later call throws again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

}  // namespace

Socket bind_free_port(int& port) {
  start_winsock();
  // Not inheritable: a program the tests start must not hold the listener open.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads the choice back into address,
  // so it has to follow bind.
  address.sin_port = 0;
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(s);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(s);
}

bool listen(Socket socket) { return ::listen(static_cast<SOCKET>(socket), 16) == 0; }

Socket accept_within(Socket listener, int timeout_ms) {
  WSAPOLLFD waiting{static_cast<SOCKET>(listener), POLLRDNORM, 0};
  // Zero means the time ran out and a negative result an error; both end as no_socket, without
  // reaching an accept that could block.
  if (WSAPoll(&waiting, 1, timeout_ms) <= 0) return no_socket;
  const SOCKET connection = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return connection != INVALID_SOCKET ? static_cast<Socket>(connection) : no_socket;
}

void close(Socket socket) {
  if (socket != no_socket) ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace testsupport::loopback
