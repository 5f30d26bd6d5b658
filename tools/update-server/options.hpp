// Command-line options of the local update server.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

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

// The options, or a text saying what is wrong with the command line.
[[nodiscard]] std::variant<Options, std::string> parse_options(const std::vector<std::string>& arguments);

inline constexpr const char* usage =
    "usage: quorvane-update-server --root <folder> --cert <server.crt> --key <server.key>\n"
    "                              [--port <n>] [--version-delay-ms <n>] [--rate-bytes-per-second <n>]\n";

}  // namespace update_server
