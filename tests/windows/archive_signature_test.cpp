// The archive's own signature through the whole hand-off on Windows, each run in a
// helper process of its own (archive_helper.cpp) built with the check required, not
// required, or required with a pinned key (QUORVANE_ARCHIVE_MODE says which): its
// lines on standard output, what lands in the extraction folder and whether the
// setup program started. The rows (archive_signature/cases.hpp) are those of the
// Linux test, their archives made by sign-test-archives.sh.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive_signature/cases.hpp"
#include "archive_signature/outcomes.hpp"
#include "archive_signature/timestamp_cases.hpp"
#include "platform/temp_folder.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"
#include "support/handoff_lines.hpp"
#include "support/lines.hpp"
#include "support/program_run.hpp"
#include "support/win32/user_roots.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveCase;
using testsupport::ArchiveOutcome;
using testsupport::lines_of;
using testsupport::path_from_environment;
using testsupport::read_file;

const std::vector<std::string>& started = testsupport::started_somewhere;

// The chain engine's failures, in words with their symbolic names: the system's
// message table has no text for them.
testsupport::SystemTexts chain_texts() {
  return {.expired = "the certificate has expired (CERT_E_EXPIRED)",
          .untrusted_root = "the root is not trusted (CERT_E_UNTRUSTEDROOT)",
          .no_issuer = "no chain to a trusted root can be built (CERT_E_CHAINING)",
          .other_system = "this release is for Linux, not for Windows"};
}

// Windows words a certificate outside its validity period, before or after, alike.
testsupport::ValidityTexts validity_texts() {
  const std::string outside = std::string("the certificate has expired (CERT_E_EXPIRED)");
  return {.expired = outside, .not_yet_valid = outside};
}

class ArchiveSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archives_ = path_from_environment("QUORVANE_SIGNED_ARCHIVES");
    helper_ = path_from_environment("QUORVANE_ARCHIVE_HELPER");
    const char* mode = std::getenv("QUORVANE_ARCHIVE_MODE");
    mode_ = mode != nullptr ? mode : "";
    ASSERT_FALSE(archives_.empty() || helper_.empty() || mode_.empty())
        << "QUORVANE_SIGNED_ARCHIVES, QUORVANE_ARCHIVE_HELPER or QUORVANE_ARCHIVE_MODE unset";
    ASSERT_TRUE(testsupport::add_file_to_user_roots(path_from_environment("QUORVANE_SIGNED_PROGRAMS") / "ca.der"));
    work_ = platform::temp_folder().value() / (L"quorvane-archive-signature-" + std::wstring(mode_.begin(), mode_.end()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  // The helper on a copy of the row's archive in a temporary folder of the row's own.
  static ArchiveOutcome hand_off(const ArchiveCase& c) {
    const fs::path temp = work_ / fs::path(c.archive).stem();
    fs::create_directories(temp);
    fs::copy_file(archives_ / c.archive, temp / "Quorvane_Update.zip");
    const fs::path report = temp / "report.txt";
    const fs::path output = temp / "output.txt";
    EXPECT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report.c_str()));
    EXPECT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));
    EXPECT_TRUE(SetEnvironmentVariableW(L"TEMP", temp.c_str()));
    const std::wstring announced(c.announced.begin(), c.announced.end());  // ASCII versions
    // Removing a variable that is not set fails, and that is as good.
    (void)SetEnvironmentVariableW(L"QUORVANE_ANNOUNCED_VERSION", c.announced.empty() ? nullptr : announced.c_str());

    const testsupport::ProgramRun run =
        testsupport::run_program(helper_, temp / "Quorvane_Update.zip", output, std::chrono::seconds(120));
    ArchiveOutcome outcome;
    outcome.lines = testsupport::without_paths(lines_of(run.output));
    // 0: the setup program was started; it writes its report in a moment.
    outcome.started = testsupport::wait_for_file(report, std::chrono::seconds(run.status == 0 ? 60 : 1));
    const fs::path folder = temp / "Quorvane_Extracted";
    if (fs::exists(folder))
      for (const auto& item : fs::directory_iterator(folder)) outcome.extracted.insert(item.path().filename().string());
    return outcome;
  }

  static inline fs::path archives_, helper_, work_;
  static inline std::string mode_;
};

TEST_F(ArchiveSignature, RefusesEveryArchiveThatIsNotThePublishersAsSigned) {
  if (mode_ == "pinned") GTEST_SKIP() << "the pinned variant runs the pin rows";
  if (mode_ == "floor") GTEST_SKIP() << "the variant with an oldest release runs its rows";
  std::vector<ArchiveCase> cases = testsupport::archive_cases(chain_texts());
  for (ArchiveCase& c : testsupport::timestamp_archive_cases(validity_texts())) cases.push_back(std::move(c));
  testsupport::expect_outcomes(cases, mode_ == "required", started, hand_off);
}

TEST_F(ArchiveSignature, NoReleaseSignedBeforeTheOldestIsTaken) {
  if (mode_ != "floor") GTEST_SKIP() << "only one variant has an oldest release";
  testsupport::expect_outcomes(testsupport::oldest_release_cases(), true, started, hand_off);
}

TEST_F(ArchiveSignature, PinnedKeyMustBeInTheArchiveSignersChain) {
  if (mode_ != "pinned") GTEST_SKIP() << "only the pinned variant pins a key";
  testsupport::expect_outcomes(testsupport::pinned_key_cases(), true, started, hand_off);
}

}  // namespace
