// The archive's own signature through the whole hand-off on Windows, each run in a
// helper process of its own (archive_helper.cpp) built with the check required, not
// required, or required with a pinned key (QUORVANE_ARCHIVE_MODE says which): its
// lines on standard output, what lands in the extraction folder and whether the
// setup program started. The archives are made by sign-test-archives.sh.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/temp_folder.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"
#include "support/handoff_lines.hpp"
#include "support/lines.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::path_from_environment;
using testsupport::read_file;

const std::vector<std::string>& started = testsupport::started_somewhere;
std::vector<std::string> refused_because(const std::string& why) {
  return {testsupport::archive_found_somewhere, testsupport::archive_signature_failed(why)};
}
const std::vector<std::string> checksum_failed = {testsupport::archive_found_somewhere, testsupport::archive_opened,
                                                  testsupport::extraction_failed("Invalid checksum")};

struct Outcome {
  std::vector<std::string> lines;
  std::set<std::string> extracted;  // names in the extraction folder
  bool started = false;             // the setup program ran
};

class ArchiveSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archives_ = path_from_environment("QUORVANE_SIGNED_ARCHIVES");
    helper_ = path_from_environment("QUORVANE_ARCHIVE_HELPER");
    const char* mode = std::getenv("QUORVANE_ARCHIVE_MODE");
    mode_ = mode != nullptr ? mode : "";
    ASSERT_FALSE(archives_.empty() || helper_.empty() || mode_.empty())
        << "QUORVANE_SIGNED_ARCHIVES, QUORVANE_ARCHIVE_HELPER or QUORVANE_ARCHIVE_MODE unset";
    const std::string ca = read_file(path_from_environment("QUORVANE_SIGNED_PROGRAMS") / "ca.der");
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca.data()),
                                                 static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
    work_ = platform::temp_folder().value() / (L"quorvane-archive-signature-" + std::wstring(mode_.begin(), mode_.end()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  // The helper on a copy of the archive in a temporary folder of the row's own.
  static Outcome hand_off(const std::string& row, const std::string& archive) {
    const fs::path temp = work_ / row;
    fs::create_directories(temp);
    fs::copy_file(archives_ / archive, temp / "Quorvane_Update.zip");
    const fs::path report = temp / "report.txt";
    const fs::path output = temp / "output.txt";
    EXPECT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report.c_str()));
    EXPECT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));
    EXPECT_TRUE(SetEnvironmentVariableW(L"TEMP", temp.c_str()));

    const testsupport::ProgramRun run =
        testsupport::run_program(helper_, temp / "Quorvane_Update.zip", output, std::chrono::seconds(120));
    Outcome outcome;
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
  const std::set<std::string> setup_and_helper = {"Quorvane_Setup.exe", "helper.dll"};
  struct Case {
    const char* name;
    const char* archive;
    std::string refused;  // why, when the signature is required; empty: it passes
    std::vector<std::string> lines_when_off;
    std::set<std::string> extracted_when_off;
  };
  const std::vector<Case> cases = {
      {"signed by the publisher", "good.zip", "", started, setup_and_helper},
      {"signed by the publisher with an ECDSA key", "good-ecdsa.zip", "", started, setup_and_helper},
      {"unsigned", "unsigned.zip", "the archive is not signed", started, setup_and_helper},
      {"a byte changed in an entry's data", "byte-changed.zip", "the archive was altered after it was signed",
       checksum_failed, setup_and_helper},
      {"an entry added after signing", "entry-added.zip", "the archive was altered after it was signed", started,
       {"Quorvane_Setup.exe", "helper.dll", "planted.dll"}},
      {"signed by another publisher", "other-publisher.zip",
       "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\"", started, setup_and_helper},
      {"the signature cut short", "cut-short.zip", "the signature is damaged: the signature is cut short", started,
       setup_and_helper},
      // Timestamps: a certificate that expired ten days ago, stamped 15 days ago.
      {"expired since signing, timestamped while valid", "expired-since-stamped.zip", "", started, setup_and_helper},
      {"expired since signing, no timestamp", "expired-since.zip",
       "the signer is not trusted: " + platform::system_error_text(static_cast<int>(CERT_E_EXPIRED)), started,
       setup_and_helper},
      {"a timestamp over another signature", "timestamp-other-imprint.zip",
       "the timestamp is not trusted: it was made for another signature", started, setup_and_helper},
      {"a timestamp from an authority without the time-stamping usage", "timestamp-no-usage.zip",
       "the timestamp is not trusted: its authority's certificate does not allow time-stamping", started,
       setup_and_helper},
      {"a timestamp from an untrusted authority", "timestamp-untrusted.zip",
       "the timestamp is not trusted: " + platform::system_error_text(static_cast<int>(CERT_E_UNTRUSTEDROOT)), started,
       setup_and_helper},
      {"code signing under a CA for TLS servers only", "below-tls-ca.zip",
       "the signer is not trusted: a CA certificate of its chain does not allow code signing", started,
       setup_and_helper},
  };
  const bool required = mode_ == "required";
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = hand_off("row" + std::to_string(++row), c.archive);
    if (!required) {
      EXPECT_EQ(outcome.lines, c.lines_when_off);
      EXPECT_EQ(outcome.extracted, c.extracted_when_off);
      EXPECT_EQ(outcome.started, c.lines_when_off == started);
    } else if (c.refused.empty()) {
      EXPECT_EQ(outcome.lines, started);
      EXPECT_EQ(outcome.extracted, setup_and_helper);
      EXPECT_TRUE(outcome.started);
    } else {
      EXPECT_EQ(outcome.lines, refused_because(c.refused));
      EXPECT_EQ(outcome.extracted, std::set<std::string>{}) << "something was extracted";
      EXPECT_FALSE(outcome.started);
    }
  }
}

TEST_F(ArchiveSignature, PinnedKeyMustBeInTheArchiveSignersChain) {
  if (mode_ != "pinned") GTEST_SKIP() << "only the pinned variant pins a key";
  struct Case {
    const char* name;
    const char* archive;
    std::string refused;
  };
  const Case cases[] = {
      {"the pinned key", "pinned.zip", ""},
      {"the publisher's name with a key outside the pin", "outside-pin.zip",
       "the signer is not trusted: no certificate of its chain has a pinned publisher key"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = hand_off("pin" + std::to_string(++row), c.archive);
    EXPECT_EQ(outcome.lines, c.refused.empty() ? started : refused_because(c.refused));
    EXPECT_EQ(outcome.started, c.refused.empty());
    EXPECT_EQ(outcome.extracted.empty(), !c.refused.empty());
  }
}

}  // namespace
