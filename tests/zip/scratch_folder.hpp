// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace quorvane::test {

class ScratchFolder {
 public:
  // A new folder under a random name, made only by us (create_directory fails on a
  // name that exists) and readable by us only; portable, unlike mkdtemp.
  ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() / ("quorvane-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no scratch folder");
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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

}  // namespace quorvane::test
