// Version texts a server could send to take over the version line, beside a plain
// one: the screen must show each as one line that moves nothing else, at the cost
// of a plain one.
#pragma once

#include <string>
#include <vector>

#include "platform/utf8.hpp"

namespace quorvane::ui::testing {

struct HostileVersion {
  const char* name;
  std::string text;
};

inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Every character of the Basic Multilingual Plane once, surrogates aside.
inline std::string basic_multilingual_plane() {
  std::string out;
  for (char32_t c = 0; c <= 0xFFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) platform::append_utf8(out, c);
  return out;
}

inline constexpr const char* plain_version = "2.4.1";

inline std::vector<HostileVersion> hostile_versions() {
  return {
      {"line breaks", "4.0.1\n\nSECURITY NOTICE\r\nYour licence has expired.\tCall Quorvane Support now: +1 (800) 555 0199"
                      "\u2028\u2029\u0085\x0b\x0c"},
      {"1 MiB of text", repeated("Quorvane 4.0.1 ", (1 << 20) / 15)},
      {"a letter with 500,000 combining marks", "4" + repeated("\u0301", 500000) + ".0.1"},
      {"the whole Basic Multilingual Plane", basic_multilingual_plane()},
  };
}

}  // namespace quorvane::ui::testing
