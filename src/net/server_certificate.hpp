// The server's certificate judged by the updater's own code where the TLS library's
// own judgement cannot be seen from outside: on Windows, Schannel decides inside the
// system, and a system whose Schannel accepts every certificate (Wine) would leave the
// updater trusting any server. On other systems the TLS library's verification is the
// judgement, and this adds nothing to it.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/result.hpp"

namespace quorvane::net {

class ServerCertificateCheck {
 public:
  ServerCertificateCheck() = default;
  ServerCertificateCheck(const ServerCertificateCheck&) = delete;
  ServerCertificateCheck& operator=(const ServerCertificateCheck&) = delete;

  // Has the handle judge the server's chain once each connection is made and before
  // each request is sent on it (every redirect included); a refused chain ends the
  // transfer before anything is sent. The check must outlive the transfer.
  [[nodiscard]] platform::Result<void, CURLcode> attach(CURL* handle);

  // After the transfer: why the server's certificate was refused, in words, or empty
  // when it was not. `code` is the transfer's outcome.
  [[nodiscard]] std::string refusal(CURL* handle, CURLcode code) const;

 private:
  // libcurl's pre-request callback, where the system's own check runs.
  static int judge(void* check, char* remote_ip, char* local_ip, int remote_port, int local_port);

  CURL* handle_ = nullptr;
  std::string refusal_;
};

}  // namespace quorvane::net
