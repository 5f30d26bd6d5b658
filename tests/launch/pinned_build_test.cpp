// The updater built with a publisher key pin: the pin compiled into its settings is
// the one the hand-off applies. No test key is pinned here, so a signature that
// passes everything else is still refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/handoff_lines.hpp"
#include "support/handoff_run.hpp"
#include "support/test_pki.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PinnedBuild, RefusesASignatureWhoseChainHasNoPinnedKey) {
  char pattern[] = "/tmp/quorvane-pinned-build-test-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "pki");
  fs::create_directories(root / "extracted");
  fs::create_directories(root / "no-system-roots");
  const testsupport::TestPki pki(root / "pki");
  ::setenv("SSL_CERT_FILE", pki.trusted_roots().c_str(), 1);
  ::setenv("SSL_CERT_DIR", (root / "no-system-roots").c_str(), 1);
  const fs::path program = root / "extracted" / "Quorvane_Setup.exe";
  pki.sign(QUORVANE_PROBE, pki.code_signing("Quorvane Test Publisher"), program);

  // Refused, the hand-off returns with its lines written and nothing started.
  testing::internal::CaptureStdout();
  testsupport::start_setup_program_as_the_updater(root / "extracted");
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(output, testsupport::checking_setup_program(program.parent_path()) + "\n" +
                        testsupport::setup_program_found + "\n" +
                        testsupport::setup_program_signature_failed(
                            "the signer is not trusted: no certificate of its chain has a pinned publisher key") +
                        "\n");
  fs::remove_all(root);
}

}  // namespace
