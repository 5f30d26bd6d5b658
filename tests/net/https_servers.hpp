// The servers of a test suite against the network code, made once for the suite: a
// server the test CA vouches for (`server_`), carrying the suite's own routes, and
// beside it one for each way a server is refused: plain HTTP, a CA nobody trusts,
// another name, an expired certificate, a CA for code signing only. Each of those
// answers the suite's `refused_answer` path, with a body that must never be taken.
//
// A suite derives from HttpsServers<Suite> and gives, publicly,
//   static void add_routes(httplib::Server&);
//   static constexpr RefusedAnswer refused_answer{path, body, content type};
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "support/local_server.hpp"
#include "support/test_ca.hpp"

namespace quorvane::net::testing {

struct RefusedAnswer {
  const char* path;
  const char* body;
  const char* content_type;
};

// A server certificate for 127.0.0.1 that expired yesterday.
inline testsupport::KeyAndCertificate expired_server_certificate(const testsupport::TestCa& ca) {
  using namespace std::chrono_literals;
  testsupport::CertificateRequest request;
  request.common_name = "localhost";
  request.dns_names = {"localhost"};
  request.ip_addresses = {"127.0.0.1"};
  request.extended_key_usage = {"serverAuth"};
  request.valid_from = -48h;
  request.valid_until = -24h;
  return ca.issue(request);
}

// A server for 127.0.0.1 whose certificate comes from a trusted root through a CA that
// may issue only code-signing certificates; it sends that CA along.
inline testsupport::LocalServer* server_under_a_code_signing_ca(const testsupport::TestCa& ca) {
  const auto code_signing_ca = ca.subordinate({"Quorvane Test Code Signing CA", {"codeSigning"}});
  return new testsupport::LocalServer(code_signing_ca.issue_server_certificate(),
                                      {code_signing_ca.authority().certificate});
}

template <class Suite>
class HttpsServers : public ::testing::Test {
 protected:
  using LocalServer = testsupport::LocalServer;

  static void SetUpTestSuite() {
    const auto& ca = testsupport::trusted_test_ca();
    server_ = new LocalServer(ca.issue_server_certificate());
    plain_ = new LocalServer(LocalServer::PlainHttp{});
    untrusted_ = new LocalServer(testsupport::TestCa("Someone Else's CA").issue_server_certificate());
    wrong_name_ = new LocalServer(ca.issue_server_certificate({"updates.invalid"}, {}));
    expired_ = new LocalServer(expired_server_certificate(ca));
    wrong_usage_ = server_under_a_code_signing_ca(ca);
    for (auto* s : {plain_, untrusted_, wrong_name_, expired_, wrong_usage_}) {
      s->routes().Get(Suite::refused_answer.path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Suite::refused_answer.body, Suite::refused_answer.content_type);
      });
      s->start();
    }
    Suite::add_routes(server_->routes());
    server_->start();
  }

  static void TearDownTestSuite() {
    for (auto* s : {server_, plain_, untrusted_, wrong_name_, expired_, wrong_usage_}) delete s;
  }

  static inline LocalServer* server_ = nullptr;
  static inline LocalServer* plain_ = nullptr;
  static inline LocalServer* untrusted_ = nullptr;
  static inline LocalServer* wrong_name_ = nullptr;
  static inline LocalServer* expired_ = nullptr;
  static inline LocalServer* wrong_usage_ = nullptr;
};

}  // namespace quorvane::net::testing
