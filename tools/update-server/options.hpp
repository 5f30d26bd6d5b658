// Command-line options of the local update server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace update_server {

struct Options {
  std::string root;  // folder whose files are served
  int port = 0;      // 0: let the system pick one
  std::string cert;  // PEM server certificate (may carry its chain)
  std::string key;   // PEM private key of the certificate
  // How long the version record is held back, so a client's "checking" state can be seen.
  std::uint32_t version_delay_ms = 0;
  // Upper bound on the sending rate of every file; 0: as fast as the connection goes.
  std::uint64_t rate_bytes_per_second = 0;
};

// What is wrong with a command line, in a text for the user.
struct OptionsProblem {
  std::string text;
};

[[nodiscard]] platform::Result<Options, OptionsProblem> parse_options(const std::vector<std::string>& arguments);

inline constexpr const char* usage =
    "usage: quorvane-update-server --root <folder> --cert <server.crt> --key <server.key>\n"
    "                              [--port <n>] [--version-delay-ms <n>] [--rate-bytes-per-second <n>]\n";

}  // namespace update_server
