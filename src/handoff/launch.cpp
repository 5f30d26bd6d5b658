#include "handoff/launch.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "handoff/lines.hpp"
#include "handoff/log.hpp"
#include "handoff/quoted.hpp"
#include "handoff/signature_problem.hpp"
#include "platform/code_signature.hpp"
#include "platform/exit.hpp"
#include "platform/process_start.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace quorvane::handoff {
namespace {

// The lines of this step, in one place.
constexpr std::string_view setup_program_name = lines::setup_program_name;
constexpr std::string_view line_checking = "4. Checking EXE at: ";
constexpr std::string_view line_missing = lines::program_missing;
constexpr std::string_view line_missing_hint = lines::program_missing_hint;
constexpr std::string_view line_starting = "5. EXE mil gayi! Installer start kar rahe hain...";
constexpr std::string_view line_signature_failed = lines::program_signature_failed;
constexpr std::string_view line_start_failed = "❌ ERROR: Installer run nahi ho paya: ";

}  // namespace

void launch_setup_program(const std::filesystem::path& extraction_folder) {
  const std::filesystem::path program = platform::join(extraction_folder, setup_program_name);
  log_line(std::string(line_checking) + quoted_path(program));

  // Anything at the path passes here, a folder or a link too; the signature check turns it down.
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(program, ignored))) {
    log_line(line_missing);
    log_line(line_missing_hint);
    return;
  }
  log_line(line_starting);

  const auto verified =
      platform::verify_code_signature(program, {settings::setup_publisher, settings::setup_publisher_keys});
  if (!verified) {
    log_line(std::string(line_signature_failed) +
             signature_problem_text(verified.error(), "program", "it is not a file", settings::setup_publisher));
    return;
  }
  if (platform::Result<void> started = platform::start_program(verified.value()); !started) {
    log_line(std::string(line_start_failed) + started.error().text());
    return;
  }
  platform::exit_process(0);
}

}  // namespace quorvane::handoff
