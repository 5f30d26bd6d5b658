#include "handoff/report.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "handoff/extract.hpp"
#include "handoff/launch.hpp"
#include "handoff/lines.hpp"
#include "handoff/log.hpp"
#include "handoff/quoted.hpp"

namespace quorvane::handoff {
namespace {

// Each line's fixed part, followed by its value where it has one.
constexpr std::string_view update_archive_found_line = "1. ZIP file download ho gayi: ";
constexpr std::string_view update_archive_opened_line = "2. ZIP open ho gayi. Extract kar rahe hain...";
constexpr std::string_view extracted_line = "3. ZIP successfully extract ho gayi yahan: ";
constexpr std::string_view checking_setup_program_line = "4. Checking EXE at: ";
constexpr std::string_view setup_program_found_line = "5. EXE mil gayi! Installer start kar rahe hain...";

constexpr std::string_view update_archive_missing_line =
    "❌ ERROR: Download complete dikha raha hai, par Temp folder mein ZIP nahi mili at ";
constexpr std::string_view setup_program_not_started_line = "❌ ERROR: Installer run nahi ho paya: ";

void log_line(std::string_view text, const std::string& value) { handoff::log_line(std::string(text) + value); }

}  // namespace

void write_progress(const Progress& step) {
  std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, UpdateArchiveFound>)
          log_line(update_archive_found_line, quoted_path(s.update_archive));
        else if constexpr (std::is_same_v<S, UpdateArchiveOpened>)
          handoff::log_line(update_archive_opened_line);
        else if constexpr (std::is_same_v<S, Extracted>)
          log_line(extracted_line, quoted_path(s.extraction_folder));
        else if constexpr (std::is_same_v<S, CheckingSetupProgram>)
          log_line(checking_setup_program_line, quoted_path(s.setup_program));
        else
          handoff::log_line(setup_program_found_line);
      },
      step);
}

std::vector<std::string> failure_lines(const HandoffFailure& failure) {
  const auto line = [](std::string_view text, const std::string& value = {}) {
    return std::vector<std::string>{std::string(text) + value};
  };
  switch (failure.kind) {
    case FailureKind::update_archive_missing:
      return line(update_archive_missing_line, quoted_path(failure.path));
    case FailureKind::update_archive_not_opened:
      return line(lines::update_archive_not_opened, failure.detail);
    case FailureKind::update_archive_not_announced:
      return line(lines::update_archive_not_announced, failure.detail);
    case FailureKind::update_archive_unsigned:
      return line(lines::update_archive_signature_failed, failure.detail);
    case FailureKind::update_archive_unreadable:
      return line(lines::update_archive_unreadable, failure.detail);
    case FailureKind::extraction_failed:
      return line(lines::extraction_failed, failure.detail);
    case FailureKind::setup_program_missing:
      return {std::string(lines::setup_program_missing), std::string(lines::setup_program_missing_hint)};
    case FailureKind::setup_program_unsigned:
      return line(lines::setup_program_signature_failed, failure.detail);
    case FailureKind::setup_program_not_started:
      return line(setup_program_not_started_line, failure.detail);
  }
  return {};
}

void write_failure(const HandoffFailure& failure) {
  for (const std::string& text : failure_lines(failure)) handoff::log_line(text);
}

HandoffResult extract_update_archive(const std::filesystem::path& update_archive, const ReleaseExpectations& expected) {
  HandoffResult outcome = hand_off(update_archive, write_progress, expected);
  if (!outcome) write_failure(outcome.error());
  return outcome;
}

HandoffResult launch_setup_program(const std::filesystem::path& extraction_folder) {
  HandoffResult outcome = start_setup_program(extraction_folder, write_progress);
  if (!outcome) write_failure(outcome.error());
  return outcome;
}

}  // namespace quorvane::handoff
