// A listing of everything below a folder, as the archive and hand-off tests compare
// what was extracted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/files.hpp"
#include "support/scratch_folder.hpp"

namespace testsupport {

// A file's content as a listing shows it: short ones as they are, long ones by
// length and a checksum, so that a failed comparison stays readable.
inline std::string content_summary(const std::string& content) {
  if (content.size() <= 64) return content;
  std::uint32_t sum = 2166136261u;  // FNV-1a
  for (const char c : content) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
  return "<" + std::to_string(content.size()) + " bytes, FNV-1a " + std::to_string(sum) + ">";
}

// Everything below a folder: relative path -> content summary, or "<folder>".
inline std::map<std::string, std::string> disk_listing(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(item.path(), root).generic_string();  // "/" on every system
    out[relative] = item.is_directory() ? "<folder>" : content_summary(read_file(item.path()));
  }
  return out;
}

}  // namespace testsupport
