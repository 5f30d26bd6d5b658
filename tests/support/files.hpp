// Reading and writing whole files in tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace testsupport {

// Creates the file, or replaces what it held.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's whole content; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether the file that another process is about to write is there by the deadline.
inline bool wait_for_file(const std::filesystem::path& path, std::chrono::seconds deadline) {
  const auto give_up_at = std::chrono::steady_clock::now() + deadline;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up_at)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return std::filesystem::exists(path);
}

// That file once it is there; empty when it has not come by the deadline.
inline std::string read_file_once_there(const std::filesystem::path& path,
                                        std::chrono::seconds deadline = std::chrono::seconds(60)) {
  wait_for_file(path, deadline);
  return read_file(path);
}

}  // namespace testsupport
