// HTTP(S) servers on 127.0.0.1 inside the test process (cpp-httplib), and a listener
// that accepts connections and never answers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.hpp"
#include "support/test_ca.hpp"

namespace testsupport {

class LocalServer {
 public:
  // HTTPS with the given identity, sending the CA certificates of `chain` after its own.
  explicit LocalServer(const KeyAndCertificate& identity, const std::vector<std::shared_ptr<X509>>& chain = {});
  // Plain HTTP.
  struct PlainHttp {};
  explicit LocalServer(PlainHttp);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Register handlers here before start().
  [[nodiscard]] httplib::Server& routes() { return *server_; }

  // Binds a free port on 127.0.0.1 and serves from a thread of its own. Connections
  // are accepted from the moment this returns.
  void start();
  // Releases held-back handlers, stops serving and waits for the serving thread.
  void stop();

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http://).
  [[nodiscard]] std::string origin() const;

  // For handlers that hold their answer back: waits until the server stops or the
  // time is up; true when it is stopping.
  bool wait_until_stopping(std::chrono::milliseconds limit);

 private:
  std::unique_ptr<httplib::Server> server_;
  bool https_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
};

// Accepts TCP connections on 127.0.0.1 and holds them without a word.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // Waits until at least one connection has been accepted.
  bool wait_for_connection(std::chrono::milliseconds limit);
  // Closes the listening socket and every accepted connection.
  void close();

 private:
  loopback::Socket listener_ = loopback::no_socket;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable accepted_changed_;
  std::vector<loopback::Socket> accepted_;
  bool closed_ = false;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
[[nodiscard]] int unused_port();

}  // namespace testsupport
