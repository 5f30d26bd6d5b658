#include "handoff/extract.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "handoff/archive_error.hpp"
#include "handoff/archive_signature.hpp"
#include "handoff/launch.hpp"
#include "handoff/lines.hpp"
#include "handoff/log.hpp"
#include "handoff/quoted.hpp"
#include "platform/folders.hpp"
#include "platform/open_folder.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"
#include "zip/archive.hpp"

namespace quorvane::handoff {
namespace {

// The extraction's lines, each followed by its placeholder's value.
constexpr std::string_view archive_missing_line =
    "❌ ERROR: Download complete dikha raha hai, par Temp folder mein ZIP nahi mili at ";
constexpr std::string_view archive_found_line = "1. ZIP file download ho gayi: ";
constexpr std::string_view archive_not_opened_line = lines::archive_not_opened;
constexpr std::string_view archive_signature_failed_line = lines::archive_signature_failed;
constexpr std::string_view directory_unreadable_line = lines::directory_unreadable;
constexpr std::string_view archive_opened_line = "2. ZIP open ho gayi. Extract kar rahe hain...";
constexpr std::string_view extraction_failed_line = lines::extraction_failed;
constexpr std::string_view extracted_line = "3. ZIP successfully extract ho gayi yahan: ";

constexpr std::string_view extraction_folder_name = "Quorvane_Extracted";

void log_line(std::string_view text, const std::string& value) { handoff::log_line(std::string(text) + value); }

// Extracts into the folder emptied first, so that what is checked and started next is
// what this archive carried: never a setup program or a library an earlier run left.
// The folder itself must not be a link. The folder, still open, or the failure's text.
platform::Result<platform::OpenFolder, std::string> extract_fresh(const zip::Archive& archive,
                                                                  const std::filesystem::path& folder) {
  auto opened = platform::OpenFolder::open(folder);
  if (!opened) return opened.error().text();
  if (auto emptied = opened->remove_contents(); !emptied) return emptied.error().text();
  if (auto extracted = archive.extract_into(opened.value()); !extracted) return archive_error_text(extracted.error());
  return std::move(opened).value();
}

}  // namespace

void extract_update_archive(const std::string& zip_path) {
  const std::filesystem::path archive_path = platform::path_from_utf8(zip_path);
  const std::filesystem::path folder = platform::join(platform::temp_folder(), extraction_folder_name);

  // Whatever keeps the metadata from being read counts as missing. A link is not
  // followed here either: it is there, and opening it fails below with its own line.
  std::error_code status_error;
  const auto status = std::filesystem::symlink_status(archive_path, status_error);
  if (status_error || !std::filesystem::exists(status)) {
    log_line(archive_missing_line, quoted_path(archive_path));
    return;
  }
  log_line(archive_found_line, quoted_path(archive_path));

  // Not reported: opening, extracting or launching then fails with a line of its own.
  (void)platform::create_folder_all(folder);

  auto file = platform::open_shared_for_reading(archive_path);
  if (!file) {
    log_line(archive_not_opened_line, file.error().text());
    return;
  }
  // Checked through the very handle that extraction reads next, before the reader
  // parses anything of it, so that no file can be swapped in after the check.
  if (settings::require_archive_signature) {
    const auto verified =
        verify_archive_signature(file.value(), {settings::setup_publisher, settings::setup_publisher_keys});
    if (!verified) {
      log_line(archive_signature_failed_line, verified.error());
      return;
    }
  }
  // Held open until this function returns; on success the process ends with it open.
  auto opened = zip::Archive::open(std::move(file).value());
  if (!opened) {
    log_line(directory_unreadable_line, archive_error_text(opened.error()));
    return;
  }
  const zip::Archive& archive = opened.value();
  handoff::log_line(archive_opened_line);

  // Held open through the launch: on Windows the folder cannot be swapped meanwhile.
  const auto extracted = extract_fresh(archive, folder);
  if (!extracted) {
    log_line(extraction_failed_line, extracted.error());
    return;
  }
  log_line(extracted_line, quoted_path(folder));
  launch_setup_program(folder);
}

}  // namespace quorvane::handoff
