// The version check against real HTTPS servers on 127.0.0.1.
#include "net/version_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <future>
#include <regex>

#ifndef _WIN32
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <vector>
#endif

#include "net/https_servers.hpp"
#include "net/version_record_cases.hpp"
#include "support/certificate_checks.hpp"
#include "support/environment.hpp"
#include "support/local_server.hpp"
#include "support/test_ca.hpp"

#ifndef _WIN32
// Every option this test program sets on a libcurl handle passes here on its way to
// libcurl, so a test can see what a handle was told: libcurl cannot be asked. It
// takes the place of the program's own forwarder; libcurl is loaded while a handle
// exists, maybe at another place each time, so it is looked up at every call.
namespace {
struct OptionSet {
  CURLoption option;
  long value;
  CURLcode result;
};
std::mutex options_mutex;
std::vector<OptionSet> number_options_set;

bool libcurl_loaded() {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}
std::atomic<bool> libcurl_seen_loaded = false;
}  // namespace

extern "C" CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  using Real = CURLcode (*)(CURL*, CURLoption, ...);
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return CURLE_FAILED_INIT;
  const auto real = reinterpret_cast<Real>(dlsym(library, "curl_easy_setopt"));
  dlclose(library);  // still held by the handle's user
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long value = va_arg(arguments, long);
    result = real(handle, option, value);
    const std::lock_guard lock(options_mutex);
    number_options_set.push_back({option, value, result});
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(arguments, curl_off_t));
  } else {
    result = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}
#endif

namespace quorvane::net {
namespace {

using namespace std::chrono_literals;
using testsupport::LocalServer;

constexpr const char* server_error = "Server Error";
constexpr const char* parse_error = "Error parsing JSON";
constexpr const char* html_page = "<html><body><h1>Internal Server Error</h1></body></html>";

class VersionCheck : public testing::HttpsServers<VersionCheck> {
 protected:
  static void SetUpTestSuite() {
    cases_ = new std::vector<testing::RecordCase>(testing::record_cases());
    HttpsServers::SetUpTestSuite();
  }

  static void TearDownTestSuite() {
    HttpsServers::TearDownTestSuite();
    delete cases_;
  }

 public:
  static constexpr testing::RefusedAnswer refused_answer{"/version.json", R"({"latest_version":"1.0"})",
                                                         "application/json"};

  static void add_routes(httplib::Server& routes) {
    routes.Get(R"(/record/(\d+)/version.json)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content((*cases_)[std::stoul(req.matches[1])].body, "application/json");
    });
    routes.Get(R"(/hops/(\d+)/version.json)", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content(R"({"latest_version":"far"})", "application/json");
      res.set_redirect("/hops/" + std::to_string(left - 1) + "/version.json");
    });
#ifndef _WIN32
    // Answered while the client's transfer runs, in this same process.
    routes.Get("/while-loaded/version.json", [](const httplib::Request&, httplib::Response& res) {
      libcurl_seen_loaded = libcurl_loaded();
      res.set_content(R"({"latest_version":"1.2.3"})", "application/json");
    });
#endif
    routes.Get("/to-plain/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_->origin() + "/version.json");
    });
    routes.Get("/to-untrusted/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(untrusted_->origin() + "/version.json");
    });
    routes.Get("/status404/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"latest_version":"9"})", "application/json");
    });
    routes.Get("/status500/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(html_page, "text/html");
    });
    routes.Get("/in-pieces/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        for (const char* piece : {"{\"latest_", "version\":", "\"4.2\"}"}) sink.write(piece, std::strlen(piece));
        sink.done();
        return true;
      });
    });
    routes.Get("/cut/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write(R"({"latest_version":"1"})", 22);
        return false;  // the connection closes before the declared length
      });
    });
    // A record followed by blanks, `size` bytes in all, sent without a declared length.
    routes.Get(R"(/padded/(\d+)/version.json)", [](const httplib::Request& req, httplib::Response& res) {
      std::string body = R"({"latest_version":"7"})";
      body.resize(std::stoul(req.matches[1]), ' ');
      res.set_chunked_content_provider("application/json", [body](std::size_t, httplib::DataSink& sink) {
        for (std::size_t at = 0; at < body.size(); at += 65536)
          if (!sink.write(body.data() + at, std::min<std::size_t>(65536, body.size() - at))) return false;
        sink.done();
        return true;
      });
    });
    // Blanks without end, for as long as the client reads.
    routes.Get("/endless/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        const std::string blanks(65536, ' ');
        return sink.write(blanks.data(), blanks.size());
      });
    });
    routes.Get("/headers/version.json", [](const httplib::Request& req, httplib::Response& res) {
      std::string seen;
      for (const auto& [name, value] : req.headers)
        if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_")) seen += name + ": " + value + "; ";
      res.set_content(R"({"latest_version":")" + req.method + " " + req.path + " | " + seen + R"("})",
                      "application/json");
    });
  }

 protected:
  static std::vector<testing::RecordCase>* cases_;
};

std::vector<testing::RecordCase>* VersionCheck::cases_ = nullptr;

// The cause the check gives beside its text; empty when it gives none.
std::string cause_words(const std::optional<FailureCause>& cause) { return cause ? cause->words : std::string(); }

TEST_F(VersionCheck, ReadsTheRecordFromTheBody) {
  for (std::size_t i = 0; i < cases_->size(); ++i) {
    const auto& c = (*cases_)[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetch_latest_version_from(server_->origin() + "/record/" + std::to_string(i)),
              c.version.value_or(parse_error));
  }
}

// Each outcome with the text the user sees and the cause the update log is told.
TEST_F(VersionCheck, FoldsEveryOutcomeIntoItsText) {
  struct Case {
    std::string name;
    std::string origin;
    std::string text;
    std::string cause;
  };
  const auto& refusals = testsupport::certificate_refusals();
  const std::string failed = "Version check failed: ";
  const std::string refused = failed + "TLS: the server's certificate is refused: ";
  const std::string too_long = failed + "HTTP status 200, the answer is longer than 1048576 bytes, so no version record";
  const std::string not_https = failed + "address: the address or a redirect is not HTTPS";
  const std::string page_size = std::to_string(std::strlen(html_page));
  const Case cases[] = {
      {"404 with a record", server_->origin() + "/status404", "9", ""},
      {"500 with an HTML page", server_->origin() + "/status500", parse_error,
       failed + "HTTP status 500, " + page_size + " of " + page_size + " bytes received: no version record"},
      {"record in pieces, no declared length", server_->origin() + "/in-pieces", "4.2", ""},
      {"body shorter than declared", server_->origin() + "/cut", parse_error,
       failed + "the answer broke off: HTTP status 200, 22 of 100 bytes received"},
      {"record padded to 1 MiB", server_->origin() + "/padded/1048576", "7", ""},
      {"record padded to 1 MiB and a byte", server_->origin() + "/padded/1048577", parse_error, too_long},
      {"a body without end", server_->origin() + "/endless", parse_error, too_long},
      {"nothing listening", "https://127.0.0.1:" + std::to_string(testsupport::unused_port()), server_error,
       failed + "connection: no connection to the server: " + testsupport::connection_refused_text()},
      {"no such host", "https://no-such-host.invalid", server_error,
       failed + "name resolution: the server's name could not be resolved"},
      {"certificate from an untrusted CA", untrusted_->origin(), server_error, refused + refusals.untrusted_root},
      {"certificate for another name", wrong_name_->origin(), server_error, refused + refusals.other_name},
      {"expired certificate", expired_->origin(), server_error, refused + refusals.expired},
      {"certificate from a CA for code signing only", wrong_usage_->origin(), server_error,
       refused + refusals.ca_for_another_usage},
      {"redirect to a server with an untrusted certificate", server_->origin() + "/to-untrusted", server_error,
       refused + refusals.untrusted_root},
      {"nine redirects in a row", server_->origin() + "/hops/9", "far", ""},
      {"ten redirects in a row", server_->origin() + "/hops/10", server_error, failed + "redirects: more than 9 in a row"},
      {"redirect to plain HTTP", server_->origin() + "/to-plain", server_error, not_https},
      {"plain HTTP origin", plain_->origin(), server_error, not_https},
      {"origin that is no URL", "::not a url::", server_error, failed + "address: the address is no valid URL"},
      {"empty origin", "", server_error, failed + "address: the address is no valid URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FailureCause> cause;
    EXPECT_EQ(fetch_latest_version_from(c.origin, cause), c.text);
    EXPECT_EQ(cause_words(cause), c.cause);
    // libcurl's own words come with every cause that libcurl saw.
    if (cause && cause->library_code != 0) {
      EXPECT_FALSE(cause->library_text.empty());
    }
  }
}

TEST_F(VersionCheck, SendsAPlainGetWithOnlyTheAcceptHeader) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  EXPECT_EQ(fetch_latest_version_from(server_->origin() + "/headers"),
            "GET /headers/version.json | Accept: */*; Host: " + host + "; ");
}

using testsupport::ScopedEnvironment;

TEST_F(VersionCheck, GoesThroughTheProxyTheEnvironmentNames) {
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testsupport::unused_port());
  const std::string no_proxy = "Version check failed: connection: no connection to the proxy or the server: " +
                               testsupport::connection_refused_text();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", dead_proxy}}, server_error, no_proxy},
      {"all_proxy", {{"all_proxy", dead_proxy}}, server_error, no_proxy},
      {"NO_PROXY for the server's address", {{"https_proxy", dead_proxy}, {"NO_PROXY", "127.0.0.1"}}, "9", ""},
      // A web server that is no proxy answers CONNECT with an error status.
      {"a proxy that refuses the tunnel", {{"HTTPS_PROXY", plain_->origin()}}, server_error,
       "Version check failed: proxy: the proxy refused the tunnel with HTTP status 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment environment(c.environment);
    std::optional<FailureCause> cause;
    EXPECT_EQ(fetch_latest_version_from(server_->origin() + "/status404", cause), c.text);
    EXPECT_EQ(cause_words(cause), c.cause);
  }
}

// This test build's origin setting is no URL at all.
TEST_F(VersionCheck, UsesTheBuiltInOrigin) { EXPECT_EQ(fetch_latest_version(), server_error); }

#ifndef _WIN32
// libcurl gives up on a connection after 300 seconds unless told otherwise, and a
// connection time-out of 0 means those 300 seconds. The handle is given the longest
// one libcurl takes, and no time-out for the whole request or for a slow transfer.
TEST_F(VersionCheck, HandleHasNoTimeOut) {
  {
    const std::lock_guard lock(options_mutex);
    number_options_set.clear();
  }
  EXPECT_EQ(fetch_latest_version_from(server_->origin() + "/status404"), "9");
  const std::lock_guard lock(options_mutex);
  std::optional<OptionSet> connect_time_out;
  for (const OptionSet& set : number_options_set) {
    if (set.option == CURLOPT_CONNECTTIMEOUT || set.option == CURLOPT_CONNECTTIMEOUT_MS) connect_time_out = set;
    const bool limits = set.option == CURLOPT_TIMEOUT || set.option == CURLOPT_TIMEOUT_MS ||
                        set.option == CURLOPT_LOW_SPEED_LIMIT || set.option == CURLOPT_LOW_SPEED_TIME ||
                        set.option == CURLOPT_SERVER_RESPONSE_TIMEOUT;
    EXPECT_FALSE(limits && set.value != 0) << "option " << set.option << " set to " << set.value;
  }
  ASSERT_TRUE(connect_time_out.has_value()) << "libcurl's 300 seconds stay";
  EXPECT_EQ(connect_time_out->option, CURLOPT_CONNECTTIMEOUT_MS);
  EXPECT_EQ(connect_time_out->value, LONG_MAX);
  EXPECT_EQ(connect_time_out->result, CURLE_OK);
}

// libcurl and the libraries it brings are in the process only while a transfer runs:
// the idle window holds none of them. A second check loads it anew.
TEST_F(VersionCheck, LibcurlIsLoadedOnlyWhileATransferRuns) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(libcurl_loaded()) << "before check " << round;
    libcurl_seen_loaded = false;
    EXPECT_EQ(fetch_latest_version_from(server_->origin() + "/while-loaded"), "1.2.3");
    EXPECT_TRUE(libcurl_seen_loaded) << "during check " << round;
    EXPECT_FALSE(libcurl_loaded()) << "after check " << round;
  }
}
#endif

// No time-out of any kind: the check waits for as long as the server keeps the
// connection open, and ends once the connection goes.
TEST_F(VersionCheck, WaitsForAServerThatNeverAnswers) {
  testsupport::SilentListener silent;
  auto check = std::async(std::launch::async, [&] {
    return fetch_latest_version_from("https://127.0.0.1:" + std::to_string(silent.port()));
  });
  ASSERT_TRUE(silent.wait_for_connection(10s));
  EXPECT_EQ(check.wait_for(1500ms), std::future_status::timeout);
  silent.close();
  EXPECT_EQ(check.get(), server_error);
}

}  // namespace
}  // namespace quorvane::net
