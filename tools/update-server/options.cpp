/*
 * Turns the argument list into an Options value or an error text. Arguments are consumed strictly
 * as name and value pairs, and the first problem ends parsing. Required options are checked after
 * the loop, so they may come in any order.
 */
#include "options.hpp"

#include <charconv>
#include <limits>

namespace update_server {
namespace {

template <class Number>
bool read_number(const std::string& text, Number max, Number& out) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that doesn't fit: "80x" yields 80 with `end` at the x,
  // so without the `end` comparison trailing text would pass. `out` keeps its default on failure.
  if (error != std::errc{} || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

}  // namespace

std::variant<Options, std::string> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (i + 1 >= arguments.size()) return name + " needs a value";
    // Taken whatever it looks like: "--root --port" makes "--port" the root. A repeated option
    // overwrites the earlier value.
    const std::string& value = arguments[++i];
    bool ok = true;
    if (name == "--root") {
      options.root = value;
    } else if (name == "--cert") {
      options.cert = value;
    } else if (name == "--key") {
      options.key = value;
    } else if (name == "--port") {
      ok = read_number(value, 65535, options.port);
    } else if (name == "--version-delay-ms") {
      ok = read_number(value, std::numeric_limits<std::uint32_t>::max(), options.version_delay_ms);
    } else if (name == "--rate-bytes-per-second") {
      ok = read_number(value, std::numeric_limits<std::uint64_t>::max(), options.rate_bytes_per_second);
    } else {
      return "unknown option " + name;
    }
    if (!ok) return "invalid value for " + name + ": " + value;
  }
  if (options.root.empty() || options.cert.empty() || options.key.empty()) return "--root, --cert and --key are required";
  return options;
}

}  // namespace update_server
