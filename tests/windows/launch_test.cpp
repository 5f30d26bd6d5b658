// The hand-off's last step in a process of its own (launch_helper.cpp), with a setup
// program signed at test time: its lines on standard output, its exit status, and
// the started program's arguments and current folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "handoff/quoted.hpp"
#include "platform/temp_folder.hpp"
#include "platform/win32/utf16.hpp"
#include "support/environment.hpp"
#include "support/win32/user_roots.hpp"
#include "support/files.hpp"
#include "support/handoff_lines.hpp"
#include "support/lines.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::path_from_environment;
using testsupport::read_file;

class Launch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signed_programs = path_from_environment("QUORVANE_SIGNED_PROGRAMS");
    helper = path_from_environment("QUORVANE_LAUNCH_HELPER");
    ASSERT_FALSE(signed_programs.empty() || helper.empty()) << "QUORVANE_SIGNED_PROGRAMS or QUORVANE_LAUNCH_HELPER unset";
    ASSERT_TRUE(testsupport::add_file_to_user_roots(signed_programs / "ca.der"));
    work = platform::temp_folder().value() / L"quorvane-launch-test";
    fs::remove_all(work);
    fs::create_directories(work);
  }

  static inline fs::path signed_programs, helper, work;
};

TEST_F(Launch, StartedSetupProgramEndsTheUpdaterWithStatusZeroAfterLineFive) {
  const fs::path folder = work / "Quorvane_Extracted";
  fs::create_directories(folder);
  const fs::path setup = folder / "Quorvane_Setup.exe";
  fs::copy_file(signed_programs / "good.exe", setup, fs::copy_options::overwrite_existing);
  const fs::path report = work / "report.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report.c_str()));

  const testsupport::ProgramRun run = testsupport::run_program(helper, folder, work / "output.txt", std::chrono::seconds(60));
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, testsupport::checking_setup_program_prefix + quorvane::handoff::quoted_path(setup) + "\n" +
                            testsupport::setup_program_found + "\n");

  std::vector<std::string> started_as = testsupport::lines_of(testsupport::read_file_once_there(report));
  started_as.resize(2);  // its command line and its current folder
  const std::string& command_line = started_as[0];
  const std::string& current_folder = started_as[1];
  // No arguments; the updater's current folder, not the extraction folder.
  EXPECT_EQ(command_line, "\"" + platform::path_to_utf8_lossy(setup) + "\"");
  EXPECT_EQ(fs::path(platform::win32::utf8_to_utf16(current_folder)), fs::current_path());
}

TEST_F(Launch, SetupProgramThatFailsTheCheckIsNotStarted) {
  struct Case {
    const char* name;
    const char* program;  // copied in as the setup program; none when empty
    std::string last_lines;
  };
  // Its lines after line 4, which names the program in the Windows form.
  const std::vector<std::string> missing = testsupport::setup_program_missing({});
  const std::string missing_lines = missing[1] + "\n" + missing[2] + "\n";
  const Case cases[] = {
      {"missing", "", missing_lines},
      {"unsigned", "unsigned.exe",
       testsupport::setup_program_found + "\n" +
           testsupport::setup_program_signature_failed("the program is not signed") + "\n"},
      {"other publisher", "other-publisher.exe",
       testsupport::setup_program_found + "\n" +
           testsupport::setup_program_signature_failed(
               "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\"") +
           "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = work / c.name;
    fs::create_directories(folder);
    if (*c.program != '\0') fs::copy_file(signed_programs / c.program, folder / "Quorvane_Setup.exe");
    const fs::path report = work / (std::string(c.name) + ".report");
    ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report.c_str()));

    const testsupport::ProgramRun run =
        testsupport::run_program(helper, folder, work / (std::string(c.name) + ".out"), std::chrono::seconds(60));
    EXPECT_EQ(run.status, 3u);
    const std::string first =
        testsupport::checking_setup_program_prefix + quorvane::handoff::quoted_path(folder / "Quorvane_Setup.exe") + "\n";
    EXPECT_EQ(run.output, first + c.last_lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(report)) << "the program was started";
  }
}

}  // namespace
