#include "platform/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::filesystem::path temp_folder() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  const uid_t uid = getuid();
  std::filesystem::path folder = "/tmp/quorvane-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat, not stat: a symbolic link planted under our name must not be followed.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0) return {};
  return folder;
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = len != 0 && i + len <= bytes.size();
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (valid) {
      const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skip the longest prefix of a valid sequence, as one replacement, like other decoders do.
      std::size_t skip = 1;
      while (len > 1 && i + skip < bytes.size() && skip < len &&
             (static_cast<unsigned char>(bytes[i + skip]) & 0xC0) == 0x80)
        ++skip;
      i += skip;
    }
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
