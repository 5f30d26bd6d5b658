#include "support/local_server.hpp"

#include <stdexcept>

#include "support/loopback_socket.hpp"

namespace testsupport {

LocalServer::LocalServer(const KeyAndCertificate& identity, const std::vector<std::shared_ptr<X509>>& chain)
    : server_(std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get())), https_(true) {
  if (!server_->is_valid()) throw std::runtime_error("HTTPS test server: bad identity");
  auto& tls = static_cast<httplib::SSLServer&>(*server_);
  for (const auto& certificate : chain)
    if (SSL_CTX_add1_chain_cert(tls.ssl_context(), certificate.get()) != 1)
      throw std::runtime_error("HTTPS test server: bad chain");
}

LocalServer::LocalServer(PlainHttp) : server_(std::make_unique<httplib::Server>()), https_(false) {}

LocalServer::~LocalServer() { stop(); }

void LocalServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void LocalServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string LocalServer::origin() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

bool LocalServer::wait_until_stopping(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return stopping_changed_.wait_for(lock, limit, [&] { return stopping_; });
}

SilentListener::SilentListener() {
  listener_ = loopback::bind_free_port(port_);
  if (!loopback::listen(listener_)) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] {
    for (;;) {
      const loopback::Socket connection = loopback::accept_within(listener_, 50);
      std::lock_guard lock(mutex_);
      if (closed_) {
        loopback::close(connection);
        return;
      }
      if (connection == loopback::no_socket) continue;
      accepted_.push_back(connection);
      accepted_changed_.notify_all();
    }
  });
}

SilentListener::~SilentListener() { close(); }

bool SilentListener::wait_for_connection(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return accepted_changed_.wait_for(lock, limit, [&] { return !accepted_.empty(); });
}

void SilentListener::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  thread_.join();
  for (const loopback::Socket connection : accepted_) loopback::close(connection);
  accepted_.clear();
  loopback::close(listener_);
}

int unused_port() {
  int port = 0;
  loopback::close(loopback::bind_free_port(port));
  return port;
}

}  // namespace testsupport
