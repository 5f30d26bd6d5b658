#include "handoff/launch.hpp"

#include <system_error>

#include "handoff/lines.hpp"
#include "handoff/signature_problem.hpp"
#include "platform/signature/code_signature.hpp"
#include "platform/process_start.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace quorvane::handoff {

HandoffResult start_setup_program(const std::filesystem::path& extraction_folder, const ProgressSink& progress) {
  return start_setup_program(extraction_folder, progress, platform::start_program);
}

HandoffResult start_setup_program(const std::filesystem::path& extraction_folder, const ProgressSink& progress,
                                  const ProgramStart& start) {
  const std::filesystem::path setup_program = platform::join(extraction_folder, lines::setup_program_name);
  progress(CheckingSetupProgram{setup_program});

  // Anything at the path passes here, a folder or a link too; the signature check turns it down.
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(setup_program, ignored)))
    return HandoffFailure{FailureKind::setup_program_missing, {}, setup_program};
  progress(SetupProgramFound{});

  const auto verified =
      platform::verify_code_signature(setup_program, {settings::setup_publisher, settings::setup_publisher_keys,
                                                      settings::timestamp_authority_keys});
  if (!verified)
    return HandoffFailure{
        FailureKind::setup_program_unsigned,
        program_signature_text(verified.error(), settings::setup_publisher),
        setup_program};
  if (platform::Result<void> started = start(verified.value()); !started)
    return HandoffFailure{FailureKind::setup_program_not_started, started.error().text(), setup_program};
  return Started{};
}

}  // namespace quorvane::handoff
