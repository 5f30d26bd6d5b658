#include "handoff/launch.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "handoff/log.hpp"
#include "handoff/quoted.hpp"
#include "platform/code_signature.hpp"
#include "platform/exit.hpp"
#include "platform/process_start.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace quorvane::handoff {
namespace {

// The lines of this step, in one place.
constexpr std::string_view setup_program_name = "Quorvane_Setup.exe";
constexpr std::string_view line_checking = "4. Checking EXE at: ";
constexpr std::string_view line_missing = "❌ ERROR: ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili.";
constexpr std::string_view line_missing_hint = "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha.";
constexpr std::string_view line_starting = "5. EXE mil gayi! Installer start kar rahe hain...";
constexpr std::string_view line_signature_failed = "❌ ERROR: Installer ka signature verify nahi hua: ";
constexpr std::string_view line_start_failed = "❌ ERROR: Installer run nahi ho paya: ";

// Why the signature check failed, after line_signature_failed.
std::string signature_failure_text(const platform::SignatureCheck& check) {
  using platform::SignatureFailure;
  switch (check.failure()) {
    case SignatureFailure::unreadable:
      return "the program could not be read: " + check.detail();
    case SignatureFailure::not_a_file:
      return "it is not a file";
    case SignatureFailure::exposed:
      return "the program could have been changed by someone else: " + check.detail();
    case SignatureFailure::unsigned_program:
      return "the program is not signed";
    case SignatureFailure::damaged:
      return "the signature is damaged: " + check.detail();
    case SignatureFailure::altered:
      return "the program was altered after it was signed";
    case SignatureFailure::untrusted:
      return "the signer is not trusted: " + check.detail();
    case SignatureFailure::wrong_publisher:
      // The name comes from the certificate; quoting keeps it on one line whatever it holds.
      return "signed by " + quoted_text(check.detail()) + ", not by " + quoted_text(settings::setup_publisher);
  }
  return "unknown failure";
}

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

  platform::SignatureCheck check = platform::verify_code_signature(program, {settings::setup_publisher, settings::setup_publisher_keys});
  if (!check) {
    log_line(std::string(line_signature_failed) + signature_failure_text(check));
    return;
  }
  if (platform::Result<void> started = platform::start_program(check.program()); !started) {
    log_line(std::string(line_start_failed) + started.error().text());
    return;
  }
  platform::exit_process(0);
}

}  // namespace quorvane::handoff
