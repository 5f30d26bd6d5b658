#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/loopback_socket.hpp"

namespace testsupport::loopback {

Socket bind_free_port(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool listen(Socket socket) { return ::listen(static_cast<int>(socket), 16) == 0; }

Socket accept_within(Socket listener, int timeout_ms) {
  pollfd waiting{static_cast<int>(listener), POLLIN, 0};
  if (::poll(&waiting, 1, timeout_ms) <= 0) return no_socket;
  const int connection = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return connection >= 0 ? connection : no_socket;
}

void close(Socket socket) {
  if (socket != no_socket) ::close(static_cast<int>(socket));
}

}  // namespace testsupport::loopback
