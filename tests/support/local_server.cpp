#include "support/local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

int bound_socket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

}  // namespace

LocalServer::LocalServer(const KeyAndCertificate& identity)
    : server_(std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get())), https_(true) {
  if (!server_->is_valid()) throw std::runtime_error("HTTPS test server: bad identity");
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
  sockaddr_in address;
  listener_ = bound_socket(address);
  port_ = ntohs(address.sin_port);
  if (::listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd waiting{listener_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 50);
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (ready <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) accepted_.push_back(connection);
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
  for (int connection : accepted_) ::close(connection);
  accepted_.clear();
  ::close(listener_);
}

int unused_port() {
  sockaddr_in address;
  const int fd = bound_socket(address);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testsupport
