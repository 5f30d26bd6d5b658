// The archive's own signature through the whole hand-off, each run in a child
// process: the exact standard output, what lands in the extraction folder and
// whether the setup program was started. The rows are those of the Windows test
// (cases.hpp) and two of its own, their archives signed here at test time. The same
// table runs in a build that requires the signature and in one that does not, where
// every archive must fare as it did before the check existed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_signature/cases.hpp"
#include "archive_signature/outcomes.hpp"
#include "support/child_run.hpp"
#include "support/disk_listing.hpp"
#include "support/handoff_lines.hpp"
#include "support/handoff_run.hpp"
#include "support/lines.hpp"
#include "support/stamps.hpp"
#include "support/test_pki.hpp"
#include "archive_signature/timestamp_cases.hpp"
#include "settings/build_settings.hpp"
#include "zip/archive_builder.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveCase;
using testsupport::ArchiveOutcome;
using testsupport::build_zip;
using testsupport::Change;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::Contents;
using testsupport::shell_quoted;
using testsupport::Signer;
using testsupport::Stamp;
using testsupport::TestPki;
using testsupport::TimestampAuthority;
using testsupport::write_file;

constexpr const char* publisher = "Quorvane Test Publisher";  // the test builds' setup_publisher

// OpenSSL's words for the failures whose text is the system's.
const testsupport::SystemTexts openssl_texts = {.expired = "certificate has expired",
                                                .untrusted_root = "unable to get local issuer certificate",
                                                .no_issuer = "unable to get local issuer certificate",
                                                .other_system = "this release is for Windows, not for Linux"};

const testsupport::ValidityTexts validity_texts = {.expired = "certificate has expired",
                                                   .not_yet_valid = "certificate is not yet valid"};

class ArchiveSignature : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new testsupport::TrustedTestPki("quorvane-archive-signature");
    root_ = &trusted_->folder();
    pki_ = &trusted_->pki();
  }
  static void TearDownTestSuite() {
    stamps_.reset();
    identities_.clear();
    setups_.clear();
    delete trusted_;
    trusted_ = nullptr;
  }

  // The row's archive, made as sign-test-archives.sh makes it for Windows.
  static std::string archive_of(const ArchiveCase& c) {
    const std::string name = fs::path(c.archive).stem().string();
    std::string archive = setup_archive(c.contents);
    if (c.signer != Signer::none) {
      const fs::path extra = c.signer == Signer::below_tls_ca ? pki_->tls_intermediate() : fs::path();
      std::string options;
      if (!extra.empty()) options += " --extra-certs " + shell_quoted(extra);
      if (c.stamp != Stamp::none) options += " --timestamp " + shell_quoted(authority(c.stamp).url());
      if (c.release != testsupport::Release::unnamed)
        options += " --release " + testsupport::signed_version + " --system " +
                   (c.release == testsupport::Release::this_system ? "linux-x86-64" : "windows-x64");
      archive = signed_archive(archive, identity(c.signer), name, options, c.signed_in_2020);
    }
    switch (c.change) {
      case Change::none:
        break;
      case Change::byte_changed:
        archive[archive.find(testsupport::helper_data) + 2] ^= 0x20;
        break;
      case Change::entry_added: {
        const fs::path added = *root_ / (name + ".added.zip");
        write_file(added, archive);
        write_file(*root_ / "planted.dll", "the attacker's library");
        run_command("cd " + shell_quoted(*root_) + " && zip -q " + shell_quoted(added.filename()) + " planted.dll");
        archive = read_file(added);
        break;
      }
      case Change::cut_short:
        archive.resize(archive.size() - 100);
        break;
      case Change::data_after:
        archive += "tail";
        break;
      case Change::not_base64:  // the last line of the signature text ends the file
        archive[archive.rfind('\n', archive.size() - 2) + 1] = '!';
        break;
    }
    return archive;
  }

  static const TestPki::Identity& identity(Signer signer) {
    auto found = identities_.find(signer);
    if (found != identities_.end()) return found->second;
    TestPki::Identity made;
    switch (signer) {
      // TestPki's keys are ECDSA; the publisher's is RSA, as on Windows.
      case Signer::publisher: {
        const fs::path key = *root_ / "pki" / "publisher-rsa.key";
        run_command("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + shell_quoted(key) +
                    " 2>/dev/null");
        made = pki_->code_signing_for_key(publisher, key);
        break;
      }
      case Signer::publisher_ecdsa:
        made = pki_->code_signing(publisher);
        break;
      case Signer::other_publisher:
        made = pki_->code_signing("Other Publisher");
        break;
      case Signer::expired_since:
        made = pki_->expired_ten_days_ago(publisher);
        break;
      case Signer::not_yet_valid:
        made = pki_->not_yet_valid(publisher);
        break;
      case Signer::lifetime_expired_since:
        made = pki_->lifetime_signing_expired_ten_days_ago(publisher);
        break;
      case Signer::below_tls_ca:
        made = pki_->below_tls_intermediate(publisher);
        break;
      case Signer::untrusted_root:
        made = pki_->from_untrusted_root(publisher);
        break;
      case Signer::server_only:
        made = pki_->server_only(publisher);
        break;
      case Signer::pinned:
        made = pki_->code_signing_for_key(publisher, QUORVANE_PINNED_KEY);
        break;
      case Signer::none:
        throw std::logic_error("an unsigned archive has no signer");
    }
    return identities_.emplace(signer, made).first->second;
  }

  static const TimestampAuthority& authority(Stamp stamp) {
    if (!stamps_)
      stamps_ = std::make_unique<testsupport::StampAuthorities>(
          *pki_, *root_, QUORVANE_TIMESTAMP_AUTHORITY, QUORVANE_TIMESTAMP_RESPONDER,
          pki_->time_stamping_for_key(QUORVANE_PINNED_AUTHORITY_KEY));
    return (*stamps_)(stamp);
  }

  // The probe as a setup program signed by the publisher or with the pinned key, and
  // a library beside it, the library stored so that its bytes can be found.
  static const std::string& setup_archive(Contents contents) {
    auto found = setups_.find(contents);
    if (found != setups_.end()) return found->second;
    const bool pinned = contents == Contents::pinned;
    const fs::path program = *root_ / (pinned ? "pinned-setup.exe" : "setup.exe");
    pki_->sign(QUORVANE_PROBE, identity(pinned ? Signer::pinned : Signer::publisher), program);
    const std::string archive =
        build_zip({{.name = "Quorvane_Setup.exe", .data = read_file(program), .method = testsupport::deflate},
                   {.name = "helper.dll", .data = testsupport::helper_data, .method = testsupport::stored}});
    return setups_.emplace(contents, archive).first->second;
  }

  // The archive signed with tools/sign-archive.sh and its further options, the clock
  // stopped at 2020-06-01 when `in_2020`.
  static std::string signed_archive(const std::string& archive, const TestPki::Identity& signer,
                                    const std::string& name, const std::string& options, bool in_2020) {
    const fs::path in = *root_ / (name + ".zip"), out = *root_ / (name + ".signed.zip");
    write_file(in, archive);
    const std::string clock = in_2020 ? std::string(QUORVANE_FAKE_CLOCK) + " '2020-06-01 00:00:00' " : "";
    run_command(clock + QUORVANE_SIGN_ARCHIVE + " --cert " + shell_quoted(signer.certificate) + " --key " +
                shell_quoted(signer.key) + options + " " + shell_quoted(in) + " " + shell_quoted(out));
    return read_file(out);
  }

  static ArchiveOutcome hand_off(const ArchiveCase& c) {
    const std::string archive = archive_of(c);
    testsupport::ScratchFolder scratch;
    const fs::path temp = scratch / "tmp";
    const fs::path zip = temp / "Quorvane_Update.zip";
    const fs::path report = scratch / "report";
    fs::create_directory(temp);
    write_file(zip, archive);
    ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);
    quorvane::handoff::ReleaseExpectations expected;
    if (!c.announced.empty()) expected.announced_version = c.announced;
    const testsupport::ChildOutcome child = testsupport::run_in_child(
        temp.string(), [&] { testsupport::hand_off_as_the_updater(zip, expected); }, std::chrono::seconds(60));
    EXPECT_TRUE(child.exited_cleanly()) << child.describe();

    ArchiveOutcome outcome{testsupport::without_paths(testsupport::lines_of(child.output)), {}, fs::exists(report)};
    for (const auto& [name, content] : testsupport::disk_listing(temp / "Quorvane_Extracted"))
      outcome.extracted.insert(name);
    return outcome;
  }

  static inline testsupport::TrustedTestPki* trusted_ = nullptr;
  static inline const fs::path* root_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  // Made once, when a row first needs them.
  static inline std::map<Signer, TestPki::Identity> identities_;
  static inline std::unique_ptr<testsupport::StampAuthorities> stamps_;
  static inline std::map<Contents, std::string> setups_;
};


// The setup program, started in the child, writes to the same standard output.
const std::vector<std::string> started = [] {
  std::vector<std::string> lines = testsupport::started_somewhere;
  lines.push_back("probe: started");
  return lines;
}();

TEST_F(ArchiveSignature, RefusesEveryArchiveThatIsNotThePublishersAsSigned) {
  if (!quorvane::settings::setup_publisher_keys.empty()) GTEST_SKIP() << "the pinned variant runs the pin rows";
  if (!quorvane::settings::oldest_release.empty()) GTEST_SKIP() << "the variant with an oldest release runs its rows";
  ASSERT_EQ(testsupport::thread_count(), 1);
  std::vector<ArchiveCase> cases = testsupport::archive_cases(openssl_texts);
  for (ArchiveCase& c : testsupport::timestamp_archive_cases(validity_texts)) cases.push_back(std::move(c));
  testsupport::expect_outcomes(cases, quorvane::settings::require_archive_signature, started, hand_off);
}

TEST_F(ArchiveSignature, NoReleaseSignedBeforeTheOldestIsTaken) {
  if (quorvane::settings::oldest_release.empty()) GTEST_SKIP() << "only one variant has an oldest release";
  ASSERT_TRUE(quorvane::settings::require_archive_signature);
  testsupport::expect_outcomes(testsupport::oldest_release_cases(), true, started, hand_off);
}

TEST_F(ArchiveSignature, PinnedKeyMustBeInTheArchiveSignersChain) {
  if (quorvane::settings::setup_publisher_keys.empty()) GTEST_SKIP() << "only the pinned variant pins a key";
  ASSERT_TRUE(quorvane::settings::require_archive_signature);
  testsupport::expect_outcomes(testsupport::pinned_key_cases(), true, started, hand_off);
}

}  // namespace
