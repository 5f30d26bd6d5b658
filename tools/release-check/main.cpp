// The release check: judges a release archive with the updater's own checks and
// build settings, as the hand-off would after the download, short of starting the
// setup program. tools/publish-release.sh --build runs it before anything is published.
//
//   quorvane-release-check <archive> <empty folder to extract into>
//
// Status 0 when the updater would start the setup program; 1 after printing the
// line the updater would have printed instead; 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "handoff/archive_error.hpp"
#include "handoff/archive_signature.hpp"
#include "handoff/lines.hpp"
#include "handoff/signature_problem.hpp"
#include "platform/signature/code_signature.hpp"
#include "platform/open_folder.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"
#include "zip/archive.hpp"

namespace {

namespace lines = quorvane::handoff::lines;

constexpr const char* usage =
    "usage: quorvane-release-check <archive> <empty folder to extract into>\n"
    "Checks a release archive as this build's updater checks it after the download (the\n"
    "archive signature when the build requires one, the archive itself, the setup\n"
    "program's signature, publisher and key pins) and prints the updater's line for\n"
    "the first refusal. Status 0: accepted; 1: refused; 2: usage.\n";

int refuse(std::string_view prefix, const std::string& detail = {}) {
  std::string line(prefix);
  line += detail;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 1;
}

int check(const std::filesystem::path& archive_path, const std::filesystem::path& folder_path) {
  namespace handoff = quorvane::handoff;
  namespace settings = quorvane::settings;
  const platform::Publisher publisher{settings::setup_publisher, settings::setup_publisher_keys,
                                      settings::timestamp_authority_keys};

  auto file = platform::open_shared_for_reading(archive_path);
  if (!file) return refuse(lines::update_archive_not_opened, file.error().text());
  if (settings::require_archive_signature) {
    const auto verified = handoff::verify_archive_signature(file.value(), publisher);
    if (!verified)
      return refuse(lines::update_archive_signature_failed,
                    handoff::archive_signature_text(verified.error(), settings::setup_publisher));
  }
  auto archive = quorvane::zip::Archive::open(std::move(file).value());
  if (!archive) return refuse(lines::update_archive_unreadable, handoff::archive_error_text(archive.error()));

  auto folder = platform::OpenFolder::open(folder_path);
  if (!folder) return refuse(lines::extraction_failed, folder.error().text());
  if (auto extracted = archive->extract_into(folder.value()); !extracted)
    return refuse(lines::extraction_failed, handoff::archive_error_text(extracted.error()));

  const std::filesystem::path program = platform::join(folder_path, lines::setup_program_name);
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(program, ignored))) {
    refuse(lines::setup_program_missing);
    return refuse(lines::setup_program_missing_hint);
  }
  const auto verified = platform::verify_code_signature(program, publisher);
  if (!verified)
    return refuse(lines::setup_program_signature_failed,
                  handoff::program_signature_text(verified.error(), settings::setup_publisher));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  return check(platform::path_from_utf8(argv[1]), platform::path_from_utf8(argv[2]));
}
