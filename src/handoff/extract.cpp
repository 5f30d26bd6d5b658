#include "handoff/extract.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "handoff/announced_archive.hpp"
#include "handoff/archive_error.hpp"
#include "handoff/archive_signature.hpp"
#include "handoff/launch.hpp"
#include "handoff/signature_problem.hpp"
#include "platform/folders.hpp"
#include "platform/open_folder.hpp"
#include "platform/ownership.hpp"
#include "platform/process_start.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"
#include "zip/archive.hpp"
#include "zip/bounds.hpp"

namespace quorvane::handoff {
namespace {

constexpr std::string_view extraction_folder_name = "Quorvane_Extracted";
// Followed by the system's error text.
constexpr std::string_view no_temp_folder = "no temporary folder: ";

// Why something under our names in the temporary folder is not trusted: the update
// archive or the extraction folder ("archive", "folder").
std::string not_own_text(const platform::NotOwn& problem, std::string_view subject) {
  switch (problem.kind) {
    case platform::NotOwnKind::unreadable:
      return problem.detail;
    case platform::NotOwnKind::not_a_file:
      return "the " + std::string(subject) + " is not a file";
    case platform::NotOwnKind::exposed:
      return "the " + std::string(subject) + " could have been changed by someone else: " + problem.detail;
  }
  return "unknown failure";
}

// Extracts into the folder emptied first, so that what is checked and started next is
// what this archive carried: never a setup program or a library an earlier run left.
// The folder itself must not be a link, and must be the user's own. Nothing is
// written unless the archive keeps the build's limits and what its entries declare
// fits on the folder's disk. The folder, still open, or the failure's text.
platform::Result<platform::OpenFolder, std::string> extract_fresh(
    const zip::Archive& archive, const platform::Result<std::filesystem::path>& folder) {
  if (auto bounded = zip::check_bounds(archive.entries(), {settings::max_entries, settings::max_extracted_bytes});
      !bounded)
    return archive_error_text(bounded.error());
  if (!folder) return std::string(no_temp_folder) + folder.error().text();
  auto opened = platform::OpenFolder::open(folder.value());
  if (!opened) return opened.error().text();
  if (auto own = platform::check_own_folder(opened->handle()); !own) return not_own_text(own.error(), "folder");
  if (auto emptied = opened->remove_contents(); !emptied) return emptied.error().text();
  const auto available = opened->available_space();
  if (!available) return available.error().text();
  if (auto fits = zip::check_fits(archive.entries(), available.value()); !fits) return archive_error_text(fits.error());
  if (auto extracted = archive.extract_into(opened.value()); !extracted) return archive_error_text(extracted.error());
  return std::move(opened).value();
}

}  // namespace

HandoffResult hand_off(const std::filesystem::path& update_archive, const ProgressSink& progress,
                       const ReleaseExpectations& expected) {
  // Without a temporary folder there is no extraction folder, and the extraction fails
  // with its line: a bare folder name would extract into the current folder.
  platform::Result<std::filesystem::path> extraction_folder = platform::temp_folder();
  if (extraction_folder) extraction_folder = platform::join(extraction_folder.value(), extraction_folder_name);
  return hand_off_into(update_archive, extraction_folder, progress, platform::start_program, expected);
}

HandoffResult hand_off_into(const std::filesystem::path& update_archive,
                            const platform::Result<std::filesystem::path>& extraction_folder,
                            const ProgressSink& progress, const ProgramStart& start,
                            const ReleaseExpectations& expected) {
  // Whatever keeps the metadata from being read counts as missing. A link is not
  // followed here either: it is there, and opening it fails below with its own line.
  std::error_code status_error;
  const auto status = std::filesystem::symlink_status(update_archive, status_error);
  if (status_error || !std::filesystem::exists(status))
    return HandoffFailure{FailureKind::update_archive_missing, {}, update_archive};
  progress(UpdateArchiveFound{update_archive});

  // Not reported: opening, extracting or launching then fails with a failure of its own.
  if (extraction_folder) (void)platform::create_folder_all(extraction_folder.value());

  auto file = platform::open_shared_for_reading(update_archive);
  if (!file) return HandoffFailure{FailureKind::update_archive_not_opened, file.error().text(), update_archive};
  // Read only if it is the user's own: a file that another user left under the name
  // could be changed by them between the checks and the extraction.
  if (auto own = platform::check_own_file(file->handle()); !own)
    return HandoffFailure{FailureKind::update_archive_not_opened, not_own_text(own.error(), "archive"), update_archive};
  // Checked through the very handle that extraction reads next, before the reader
  // parses anything of it, so that no file can be swapped in after the checks.
  if (auto announced = check_announced_archive(file.value(), expected); !announced)
    return HandoffFailure{FailureKind::update_archive_not_announced, std::move(announced).error(), update_archive};
  if (settings::require_archive_signature) {
    auto verified = verify_archive_signature(
        file.value(), {settings::setup_publisher, settings::setup_publisher_keys, settings::timestamp_authority_keys},
        this_builds_release_rules(expected.announced_version));
    if (!verified)
      return HandoffFailure{FailureKind::update_archive_unsigned,
                            archive_signature_text(verified.error(), settings::setup_publisher), update_archive};
  }
  // Held open until this function returns: through the start of the setup program.
  auto opened = zip::Archive::open(std::move(file).value());
  if (!opened)
    return HandoffFailure{FailureKind::update_archive_unreadable, archive_error_text(opened.error()), update_archive};
  const zip::Archive& archive = opened.value();
  progress(UpdateArchiveOpened{});

  // Held open through the launch: on Windows the folder cannot be swapped meanwhile.
  auto extracted = extract_fresh(archive, extraction_folder);
  if (!extracted) return HandoffFailure{FailureKind::extraction_failed, std::move(extracted).error(), update_archive};
  progress(Extracted{extraction_folder.value()});
  return start_setup_program(extraction_folder.value(), progress, start);
}

}  // namespace quorvane::handoff
