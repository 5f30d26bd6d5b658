// Extraction into a folder named by its path, made when missing: the tests' and the
// fuzz targets' way in, where the program extracts into a folder it made and opened
// itself (zip::Archive::extract_into).
#pragma once

#include <filesystem>

#include "platform/folders.hpp"
#include "platform/open_folder.hpp"
#include "zip/archive.hpp"
#include "zip/io_errors.hpp"

namespace testsupport {

[[nodiscard]] inline quorvane::zip::Result<> extract_all(const quorvane::zip::Archive& archive,
                                                         const std::filesystem::path& folder) {
  auto root = platform::OpenFolder::open(folder);
  if (!root && platform::is_not_found(root.error())) {
    if (auto made = platform::create_folder_all(folder); !made) return quorvane::zip::io_error(made.error());
    root = platform::OpenFolder::open(folder);
  }
  if (!root) return quorvane::zip::io_error(root.error());
  return archive.extract_into(root.value());
}

}  // namespace testsupport
