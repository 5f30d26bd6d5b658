// The archive's own signature through the whole hand-off, each run in a child
// process: the exact standard output, what lands in the extraction folder and
// whether the setup program was started. The same table runs in a build that
// requires the signature and in one that does not, where every archive must fare as
// it did before the check existed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/child_run.hpp"
#include "support/lines.hpp"
#include "support/handoff_lines.hpp"
#include "support/handoff_run.hpp"
#include "support/test_pki.hpp"
#include "settings/build_settings.hpp"
#include "zip/archive_builder.hpp"
#include "support/disk_listing.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::build_zip;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::shell_quoted;
using testsupport::TestPki;
using testsupport::write_file;

constexpr const char* publisher = "Quorvane Test Publisher";  // the test builds' setup_publisher
const std::string helper_data = "a library the setup program loads from its own folder";

// What became of one hand-off.
struct Outcome {
  std::vector<std::string> lines;
  std::set<std::string> extracted;  // names in the extraction folder
  bool started = false;             // the setup program ran
};

class ArchiveSignature : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new testsupport::TrustedTestPki("quorvane-archive-signature");
    root_ = &trusted_->folder();
    pki_ = &trusted_->pki();
  }
  static void TearDownTestSuite() {
    delete trusted_;
    trusted_ = nullptr;
  }

  // The probe as a setup program signed by `signer`, and an archive holding it and a
  // library beside it.
  static std::string setup_archive(const TestPki::Identity& signer, const std::string& name) {
    const fs::path program = *root_ / (name + ".exe");
    pki_->sign(QUORVANE_PROBE, signer, program);
    return build_zip({{.name = "Quorvane_Setup.exe", .data = read_file(program), .method = testsupport::deflate},
                      {.name = "helper.dll", .data = helper_data, .method = testsupport::stored}});
  }

  // The archive signed with tools/sign-archive.sh, carrying the certificates in
  // `extra`, timestamped by the authority at `timestamp`.
  static std::string signed_archive(const std::string& archive, const TestPki::Identity& signer,
                                    const std::string& name, const fs::path& extra = {},
                                    const std::string& timestamp = {}) {
    const fs::path in = *root_ / (name + ".zip"), out = *root_ / (name + ".signed.zip");
    write_file(in, archive);
    std::string options;
    if (!extra.empty()) options += " --extra-certs " + shell_quoted(extra);
    if (!timestamp.empty()) options += " --timestamp " + shell_quoted(timestamp);
    run_command(std::string(QUORVANE_SIGN_ARCHIVE) + " --cert " + shell_quoted(signer.certificate) + " --key " +
                shell_quoted(signer.key) + options + " " + shell_quoted(in) + " " + shell_quoted(out));
    return read_file(out);
  }

  // A certificate for the key that the pinned build variant pins, from the test root.
  static TestPki::Identity pinned_identity() { return pki_->code_signing_for_key(publisher, QUORVANE_PINNED_KEY); }

  static Outcome hand_off(const std::string& archive) {
    testsupport::ScratchFolder scratch;
    const fs::path temp = scratch / "tmp";
    const fs::path zip = temp / "Quorvane_Update.zip";
    const fs::path report = scratch / "report";
    fs::create_directory(temp);
    write_file(zip, archive);
    ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);
    const testsupport::ChildOutcome child = testsupport::run_in_child(
        temp.string(), [&] { testsupport::hand_off_as_the_updater(zip); }, std::chrono::seconds(60));
    EXPECT_TRUE(child.exited_cleanly()) << child.describe();

    Outcome outcome{testsupport::lines_of(child.output), {}, fs::exists(report)};
    for (const auto& [name, content] : testsupport::disk_listing(temp / "Quorvane_Extracted"))
      outcome.extracted.insert(name);
    return outcome;
  }

  static inline testsupport::TrustedTestPki* trusted_ = nullptr;
  static inline const fs::path* root_ = nullptr;
  static inline TestPki* pki_ = nullptr;
};

const std::vector<std::string> started = [] {
  std::vector<std::string> lines = testsupport::started_somewhere;
  lines.push_back("probe: started");
  return lines;
}();
std::vector<std::string> refused_because(const std::string& why) {
  return {testsupport::archive_found_somewhere, testsupport::archive_signature_failed(why)};
}
std::vector<std::string> extraction_failed(const std::string& why) {
  return {testsupport::archive_found_somewhere, testsupport::archive_opened, testsupport::extraction_failed(why)};
}

std::string with_byte_changed(std::string archive, const std::string& inside) {
  archive[archive.find(inside) + 2] ^= 0x20;
  return archive;
}

// The signature text's last line, which ends the file, begins with `c` instead.
std::string with_last_line_changed(std::string archive, char c) {
  archive[archive.rfind('\n', archive.size() - 2) + 1] = c;
  return archive;
}

TEST_F(ArchiveSignature, RefusesEveryArchiveThatIsNotThePublishersAsSigned) {
  if (!quorvane::settings::setup_publisher_keys.empty()) GTEST_SKIP() << "the pinned variant runs the pin rows";
  const TestPki::Identity ours = pki_->code_signing(publisher);
  const std::string unsigned_archive = setup_archive(ours, "setup");
  const std::string good = signed_archive(unsigned_archive, ours, "good");

  // An entry added by the ordinary zip tool, which keeps the archive comment.
  const fs::path added = *root_ / "added.zip";
  write_file(added, good);
  write_file(*root_ / "planted.dll", "the attacker's library");
  run_command("cd " + shell_quoted(*root_) + " && zip -q added.zip planted.dll");

  // Timestamps: a certificate that expired ten days ago, and authorities whose clocks
  // run 15 days behind, while it was valid.
  const TestPki::Identity expired_since = pki_->expired_ten_days_ago(publisher);
  const TestPki::Identity untrusted_authority = pki_->untrusted_time_stamping_authority();
  using testsupport::TimestampAuthority;
  const auto authority = [&](const TestPki::Identity& who, const fs::path& chain, std::vector<std::string> responder,
                             const std::string& name) {
    return std::make_unique<TimestampAuthority>(QUORVANE_TIMESTAMP_AUTHORITY, who, chain, *root_ / ("authority-" + name),
                                                responder);
  };
  const auto good_stamp = authority(pki_->time_stamping_authority(), pki_->trusted_root(), {}, "good");
  const auto other_imprint = authority(pki_->time_stamping_authority(), pki_->trusted_root(),
                                       {QUORVANE_TIMESTAMP_RESPONDER, "other-imprint"}, "imprint");
  const auto code_signing_authority =
      authority(ours, pki_->trusted_root(), {QUORVANE_TIMESTAMP_RESPONDER, "plain"}, "usage");
  const auto not_trusted = authority(untrusted_authority, untrusted_authority.certificate, {}, "untrusted");
  const auto stamped = [&](const std::unique_ptr<TimestampAuthority>& by, const std::string& name) {
    return signed_archive(unsigned_archive, expired_since, name, {}, by->url());
  };

  const std::set<std::string> setup_and_helper = {"Quorvane_Setup.exe", "helper.dll"};
  struct Case {
    std::string name;
    std::string archive;
    std::string refused;  // why, when the signature is required; empty: it passes
    // Without the requirement:
    std::vector<std::string> lines_when_off;
    std::set<std::string> extracted_when_off;
  };
  const std::vector<Case> cases = {
      {"signed by the publisher", good, "", started, setup_and_helper},
      {"unsigned", unsigned_archive, "the archive is not signed", started, setup_and_helper},
      {"a byte changed in an entry's data", with_byte_changed(good, helper_data),
       "the archive was altered after it was signed", extraction_failed("Invalid checksum"), setup_and_helper},
      {"an entry added after signing", read_file(added), "the archive was altered after it was signed", started,
       {"Quorvane_Setup.exe", "helper.dll", "planted.dll"}},
      {"signed by another publisher", signed_archive(unsigned_archive, pki_->code_signing("Other Publisher"), "other"),
       "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\"", started, setup_and_helper},
      {"the signature cut short", good.substr(0, good.size() - 100),
       "the signature is damaged: the signature is cut short", started, setup_and_helper},
      {"our name from a root nobody trusts",
       signed_archive(unsigned_archive, pki_->from_untrusted_root(publisher), "untrusted"),
       "the signer is not trusted: unable to get local issuer certificate", started, setup_and_helper},
      {"our name on a certificate not for code signing",
       signed_archive(unsigned_archive, pki_->server_only(publisher), "server"),
       "the signer is not trusted: the certificate does not allow code signing", started, setup_and_helper},
      {"bytes after the signature", good + "tail", "the signature is damaged: data follows the signature", started,
       setup_and_helper},
      {"a character of the signature text outside base64", with_last_line_changed(good, '!'),
       "the signature is damaged: the signature is not base64 text in lines of 64 characters", started,
       setup_and_helper},
      {"expired since signing, timestamped while valid", stamped(good_stamp, "stamped"), "", started,
       setup_and_helper},
      {"expired since signing, no timestamp", signed_archive(unsigned_archive, expired_since, "expired"),
       "the signer is not trusted: certificate has expired", started, setup_and_helper},
      {"a timestamp over another signature", stamped(other_imprint, "imprint"),
       "the timestamp is not trusted: it was made for another signature", started, setup_and_helper},
      {"a timestamp from an authority without the time-stamping usage", stamped(code_signing_authority, "usage"),
       "the timestamp is not trusted: its authority's certificate does not allow time-stamping", started,
       setup_and_helper},
      {"a timestamp from an untrusted authority", stamped(not_trusted, "untrusted-authority"),
       "the timestamp is not trusted: unable to get local issuer certificate", started, setup_and_helper},
      {"code signing under a CA for TLS servers only",
       signed_archive(unsigned_archive, pki_->below_tls_intermediate(publisher), "tls-ca", pki_->tls_intermediate()),
       "the signer is not trusted: a CA certificate of its chain does not allow code signing", started,
       setup_and_helper},
  };

  ASSERT_EQ(testsupport::thread_count(), 1);
  const bool required = quorvane::settings::require_archive_signature;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = hand_off(c.archive);
    if (!required) {
      EXPECT_EQ(testsupport::without_paths(outcome.lines), c.lines_when_off);
      EXPECT_EQ(outcome.extracted, c.extracted_when_off);
      EXPECT_EQ(outcome.started, c.lines_when_off == started);
    } else if (c.refused.empty()) {
      EXPECT_EQ(testsupport::without_paths(outcome.lines), started);
      EXPECT_EQ(outcome.extracted, setup_and_helper);
      EXPECT_TRUE(outcome.started);
    } else {
      EXPECT_EQ(testsupport::without_paths(outcome.lines), refused_because(c.refused));
      EXPECT_EQ(outcome.extracted, std::set<std::string>{}) << "something was extracted";
      EXPECT_FALSE(outcome.started);
    }
  }
}

TEST_F(ArchiveSignature, PinnedKeyMustBeInTheArchiveSignersChain) {
  if (quorvane::settings::setup_publisher_keys.empty()) GTEST_SKIP() << "only the pinned variant pins a key";
  const TestPki::Identity pinned = pinned_identity();
  // The setup program itself must pass the same pin.
  const std::string unsigned_archive = setup_archive(pinned, "pinned-setup");
  struct Case {
    std::string name;
    TestPki::Identity signer;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"the pinned key", pinned, ""},
      {"the publisher's name with a key outside the pin", pki_->code_signing(publisher),
       "the signer is not trusted: no certificate of its chain has a pinned publisher key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = hand_off(signed_archive(unsigned_archive, c.signer, "pin-" + c.name));
    EXPECT_EQ(testsupport::without_paths(outcome.lines), c.refused.empty() ? started : refused_because(c.refused));
    EXPECT_EQ(outcome.started, c.refused.empty());
    EXPECT_EQ(outcome.extracted.empty(), !c.refused.empty());
  }
}

}  // namespace
