#include "net/proxy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorvane::net {
namespace {

TEST(Proxy, EnvironmentNamesAProxy) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Environment environment;
    bool names_proxy;
  };
  const Case cases[] = {
      {"nothing set", {}, false},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "proxy:3128"}}, true},
      {"https_proxy", {{"https_proxy", "proxy:3128"}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", "proxy:3128"}}, true},
      {"all_proxy", {{"all_proxy", "proxy:3128"}}, true},
      {"HTTP_PROXY", {{"HTTP_PROXY", "proxy:3128"}}, true},
      {"http_proxy", {{"http_proxy", "proxy:3128"}}, true},
      {"HTTP_PROXY under CGI", {{"HTTP_PROXY", "evil:1"}, {"REQUEST_METHOD", "GET"}}, false},
      {"http_proxy under CGI", {{"http_proxy", "evil:1"}, {"REQUEST_METHOD", ""}}, false},
      {"HTTPS_PROXY under CGI", {{"HTTPS_PROXY", "proxy:3128"}, {"REQUEST_METHOD", "GET"}}, true},
      {"empty value", {{"HTTPS_PROXY", ""}}, false},
      {"only NO_PROXY", {{"NO_PROXY", "*"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(environment_names_proxy(lookup), c.names_proxy);
  }
}

}  // namespace
}  // namespace quorvane::net
