// An HTTPS server on 127.0.0.1 for one connection that ends the way a crashed server
// or a middlebox ends it: after sending what it was given, it resets the TCP
// connection (SO_LINGER with no time), with no TLS close_notify and no FIN.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/file_handle.hpp"
#include "support/test_ca.hpp"

namespace testsupport {

class ResettingServer {
 public:
  // Reads the request head, sends `response` (head and any body; empty: nothing at
  // all), runs `before_reset` so the test can wait until the client has taken what
  // was sent (a reset may throw away bytes the client has not read yet), and resets.
  ResettingServer(const testsupport::KeyAndCertificate& identity, std::string response,
                  std::function<void()> before_reset);
  ~ResettingServer();
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;

  [[nodiscard]] std::string origin() const;

 private:
  void serve(const testsupport::KeyAndCertificate& identity);

  platform::FileHandle listener_;
  int port_ = 0;
  std::string response_;
  std::function<void()> before_reset_;
  std::thread thread_;
};

}  // namespace testsupport
