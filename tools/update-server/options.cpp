#include "options.hpp"

#include <charconv>
#include <limits>

namespace update_server {
namespace {

template <class Number>
platform::Result<Number, OptionsProblem> read_number(const std::string& name, const std::string& text, Number max) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > max)
    return OptionsProblem{"invalid value for " + name + ": " + text};
  return value;
}

}  // namespace

platform::Result<Options, OptionsProblem> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (i + 1 >= arguments.size()) return OptionsProblem{name + " needs a value"};
    const std::string& value = arguments[++i];
    if (name == "--root") {
      options.root = value;
    } else if (name == "--cert") {
      options.cert = value;
    } else if (name == "--key") {
      options.key = value;
    } else if (name == "--port") {
      options.port = TRY(read_number(name, value, 65535));
    } else if (name == "--version-delay-ms") {
      options.version_delay_ms = TRY(read_number(name, value, std::numeric_limits<std::uint32_t>::max()));
    } else if (name == "--rate-bytes-per-second") {
      options.rate_bytes_per_second = TRY(read_number(name, value, std::numeric_limits<std::uint64_t>::max()));
    } else {
      return OptionsProblem{"unknown option " + name};
    }
  }
  if (options.root.empty() || options.cert.empty() || options.key.empty())
    return OptionsProblem{"--root, --cert and --key are required"};
  return options;
}

}  // namespace update_server
