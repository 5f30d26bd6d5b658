#include "platform/temp_folder.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/posix/private_folder.hpp"

namespace platform {

std::filesystem::path temp_folder() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  // Worked out once: the archive path and the extraction folder must agree for the
  // whole run, even when the fallback folder has a random name.
  static const std::filesystem::path folder = [] {
    const std::string name = "quorvane-" + std::to_string(::getuid());
    std::filesystem::path own = posix::private_folder("/tmp", name, ::getuid());
    return own.empty() ? posix::fresh_private_folder("/tmp", name + "-") : own;
  }();
  return folder;
}

namespace {

// How many continuation bytes a lead byte needs, and the range its first
// continuation byte must lie in (which rules out overlong forms, surrogates and
// code points above U+10FFFF). 0 needed: not a lead byte.
struct LeadByte {
  int needed;
  unsigned char low, high;
};

LeadByte lead_byte(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};
  if (c == 0xED) return {2, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xF0) return {3, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const LeadByte lead = lead_byte(c);
    std::size_t length = 1;  // bytes of the sequence that are well formed so far
    while (length <= static_cast<std::size_t>(lead.needed) && i + length < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + length]);
      const unsigned char low = length == 1 ? lead.low : 0x80;
      const unsigned char high = length == 1 ? lead.high : 0xBF;
      if (next < low || next > high) break;
      ++length;
    }
    if (lead.needed != 0 && length == static_cast<std::size_t>(lead.needed) + 1) {
      out.append(bytes, i, length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += length;
  }
  return out;
}

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
  std::string s = folder.native();
  if (!s.empty() && s.back() != '/') s += '/';
  s += name;
  return s;
}

}  // namespace platform
