// The quoted form of log lines on arbitrary bytes: always one double-quoted,
// valid UTF-8 text with no raw control characters and only known escapes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handoff/quoted.hpp"

namespace {

// Length of the UTF-8 sequence starting at `i`, or 0 when none starts there.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

void check(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  const std::string_view inner(quoted.data() + 1, quoted.size() - 2);
  for (std::size_t i = 0; i < inner.size();) {
    const char c = inner[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') std::abort();
    if (c == '\\') {
      if (i + 1 >= inner.size()) std::abort();
      const char e = inner[i + 1];
      if (e == '\\' || e == '"' || e == 't' || e == 'r' || e == 'n' || e == '0') {
        i += 2;
        continue;
      }
      if (e != 'u' || i + 2 >= inner.size() || inner[i + 2] != '{') std::abort();
      const auto close = inner.find('}', i + 3);
      if (close == std::string_view::npos || close == i + 3 || close - (i + 3) > 6) std::abort();
      for (std::size_t k = i + 3; k < close; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(inner[k]))) std::abort();
      i = close + 1;
      continue;
    }
    const std::size_t n = utf8_length(inner, i);
    if (n == 0) std::abort();
    i += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(quorvane::handoff::quoted_text(text));
  check(quorvane::handoff::quoted_path(std::string(text)));
  return 0;
}
