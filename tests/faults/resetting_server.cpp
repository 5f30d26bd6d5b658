#include "faults/resetting_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// How long the server waits for the client at each step: a guard against a hang,
// never reached when things work.
constexpr int step_limit_ms = 30000;

bool readable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, step_limit_ms) == 1;
}

}  // namespace

ResettingServer::ResettingServer(const testsupport::KeyAndCertificate& identity, std::string response,
                                 std::function<void()> before_reset)
    : response_(std::move(response)), before_reset_(std::move(before_reset)) {
  listener_ = platform::FileHandle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int listener = static_cast<int>(listener_.native());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener, 4) != 0)
    throw std::runtime_error("resetting server: no socket");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, identity] { serve(identity); });
}

ResettingServer::~ResettingServer() { thread_.join(); }

std::string ResettingServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void ResettingServer::serve(const testsupport::KeyAndCertificate& identity) {
  const int listener = static_cast<int>(listener_.native());
  if (!readable(listener)) return;
  const platform::FileHandle accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted.is_open()) return;
  const int connection = static_cast<int>(accepted.native());

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  SSL_CTX_use_certificate(context.get(), identity.certificate.get());
  SSL_CTX_use_PrivateKey(context.get(), identity.key.get());
  SSL* tls = SSL_new(context.get());
  SSL_set_fd(tls, connection);
  if (readable(connection) && SSL_accept(tls) == 1) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && readable(connection)) {
      const int n = SSL_read(tls, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    if (!response_.empty()) SSL_write(tls, response_.data(), static_cast<int>(response_.size()));
    if (before_reset_) before_reset_();
  }
  // Freed without SSL_shutdown, so no close_notify goes out; a zero linger time makes
  // the close send a reset instead of the orderly end of the stream.
  SSL_free(tls);
  const linger abort_on_close{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

}  // namespace testsupport
