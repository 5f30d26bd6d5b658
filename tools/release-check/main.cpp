// The release check: runs the updater's own hand-off, with this build's settings, on a
// release archive as if it had just been downloaded, with only the start of the
// setup program left out. tools/publish-release.sh --build runs it before anything
// is published.
//
//   quorvane-release-check <archive> <empty scratch folder>
//
// The scratch folder stands in for the user's temporary folder: the extraction folder
// is made in it, so that the free-space check measures a disk of this machine, and an
// archive larger than the build downloads is replaced there by what the download
// leaves of it. Status 0 when the updater would start the setup program; 1 after
// printing on standard output the lines the updater would have printed instead (and,
// on standard error, lines beginning "quorvane-release-check: " that say why, where
// the updater's lines alone do not); 2 for a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "handoff/extract.hpp"
#include "handoff/report.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace {

constexpr const char* usage =
    "usage: quorvane-release-check <archive> <empty scratch folder>\n"
    "Runs this build's hand-off on a release archive as the updater runs it after the\n"
    "download (the download limit, the archive signature when the build requires one,\n"
    "the archive's bounds, the free space, the setup program's signature, publisher and\n"
    "key pins), short of starting the setup program, and prints the updater's lines for\n"
    "the first refusal. Status 0: accepted; 1: refused; 2: usage.\n";

void explain(const std::string& text) {
  const std::string line = "quorvane-release-check: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// What the download leaves of an archive larger than the build takes: the servers a
// release is served from declare its length, and the download then writes nothing of
// it (net/download.cpp). The hand-off then judges that empty file.
std::filesystem::path archive_as_downloaded(const std::filesystem::path& archive, const std::filesystem::path& scratch) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(archive, error);
  if (error || size <= quorvane::settings::max_extracted_bytes) return archive;
  explain("the archive is " + std::to_string(size) + " bytes, more than the " +
          std::to_string(quorvane::settings::max_extracted_bytes) +
          " this build downloads (QUORVANE_MAX_EXTRACTED_BYTES): the download stops before its first byte");
  const std::filesystem::path cut = platform::join(scratch, "Quorvane_Update.zip");
  if (!platform::create_shared_for_writing(cut)) {
    explain("cannot make " + platform::path_to_utf8_lossy(cut));
    std::exit(2);
  }
  return cut;
}

int check(const std::filesystem::path& archive, const std::filesystem::path& scratch) {
  std::error_code error;
  if (!std::filesystem::is_directory(scratch, error) || !std::filesystem::is_empty(scratch, error) || error) {
    explain("the scratch folder must be an empty folder: " + platform::path_to_utf8_lossy(scratch));
    return 2;
  }
  const std::filesystem::path judged = archive_as_downloaded(archive, scratch);
  const auto started = [](const platform::VerifiedProgram&) { return platform::Result<void>{}; };
  const auto outcome = quorvane::handoff::hand_off_into(
      judged, platform::join(scratch, "Quorvane_Extracted"), [](const quorvane::handoff::Progress&) {}, started);
  if (outcome) return 0;
  for (std::string line : quorvane::handoff::failure_lines(outcome.error())) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  return 1;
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
