// The setup program's check and start, with programs signed at test time by a test
// CA. Each run happens in a child process: on success the updater process ends.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/handoff_lines.hpp"
#include "support/handoff_run.hpp"
#include "support/test_pki.hpp"
#include "platform/signature/code_signature.hpp"
#include "platform/signature/posix/publisher_trust.hpp"
#include "platform/process_start.hpp"
#include "support/child_run.hpp"
#include "support/files.hpp"
#include "support/lines.hpp"
#include "support/signature_checks.hpp"
#include "support/stamps.hpp"
#include "archive_signature/timestamp_cases.hpp"
#include "handoff/signature_problem.hpp"
#include "launch/refused_programs.hpp"

#include <openssl/pem.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TestPki;

constexpr const char* publisher = "Quorvane Test Publisher";  // the test build's setup_publisher
constexpr int status_returned = 3;                            // the child's status when the launch returned

using testsupport::read_file;

void write_file(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms(0644)) {
  testsupport::write_file(path, bytes);
  fs::permissions(path, perms);
}

// Runs `body` in a child process in `cwd`, its standard output captured until every
// writer (the child and whatever it started) has closed it.
testsupport::ChildOutcome run_in_child(const fs::path& cwd, const std::function<void()>& body) {
  return testsupport::run_in_child(
      [&] {
        if (::chdir(cwd.c_str()) != 0) ::_exit(90);
        body();
      },
      testsupport::ChildOptions{std::chrono::seconds(300), status_returned});
}

using testsupport::text_of;

class LaunchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new testsupport::TrustedTestPki("quorvane-launch-test");
    root_ = &trusted_->folder();
    pki_ = &trusted_->pki();
  }
  static void TearDownTestSuite() {
    delete trusted_;
    trusted_ = nullptr;
  }

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    case_folder_ = *root_ / info->name();
    fs::create_directories(case_folder_);
  }

  // A fresh folder for one row of a table.
  fs::path folder(const std::string& name) {
    fs::path path = case_folder_ / name;
    fs::create_directories(path / "extracted");
    fs::create_directories(path / "caller");
    return path;
  }

  static std::string line_4(const fs::path& extracted) { return testsupport::checking_setup_program(extracted); }

  static inline testsupport::TrustedTestPki* trusted_ = nullptr;
  static inline const fs::path* root_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  fs::path case_folder_;
};

const std::string& line_5 = testsupport::setup_program_found;
const testsupport::ChainWords openssl_words = {.expired = "certificate has expired",
                                               .no_issuer = "unable to get local issuer certificate",
                                               .self_signed = "self-signed certificate"};
const std::string signature_error = testsupport::setup_program_signature_failed("");

// Byte surgery on a signed file: [program][signature][trailer: 12][marker: 28].
constexpr std::size_t marker_size = 28;
constexpr std::size_t trailer_size = 12;

void add_to_signature_length(std::string& bytes, std::uint32_t delta) {
  const std::size_t at = bytes.size() - marker_size - 4;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
  length += delta;
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(length >> (24 - 8 * i));
}

TEST_F(LaunchTest, ReportsWhyASetupProgramIsNotStarted) {
  const TestPki::Identity ours = pki_->code_signing(publisher);
  const TestPki::Identity other = pki_->code_signing("Other Publisher");
  const fs::path probe = QUORVANE_PROBE;

  using Prepare = std::function<void(const fs::path& program)>;
  const auto signed_probe = [&](const TestPki::Identity& who, fs::path extra = {}) -> Prepare {
    return [&, who, extra](const fs::path& program) { pki_->sign(probe, who, program, extra); };
  };
  // What anyone can add to our signed program without our key.
  const auto added = [&](std::string what) -> Prepare {
    return [&, what](const fs::path& program) {
      pki_->sign(probe, ours, program.parent_path() / "signed");
      testsupport::run_command(std::string(QUORVANE_ADD_TO_SIGNATURE) + " " +
                                  testsupport::shell_quoted(program.parent_path() / "signed") + " " +
                                  testsupport::shell_quoted(program) + " " + what);
    };
  };
  const auto damaged = [&](std::function<void(std::string&)> change) -> Prepare {
    return [&, change](const fs::path& program) {
      pki_->sign(probe, ours, program);
      std::string bytes = read_file(program);
      change(bytes);
      write_file(program, bytes, fs::perms(0755));
    };
  };
  // Timestamps: a certificate that expired ten days ago, and authorities whose clocks
  // run 15 days behind (while it was valid) unless said otherwise.
  const TestPki::Identity expired_since = pki_->expired_ten_days_ago(publisher);
  const TestPki::Identity authority = pki_->time_stamping_authority();
  const TestPki::Identity untrusted_authority = pki_->untrusted_time_stamping_authority();
  const auto timestamp_authority = [&](const TestPki::Identity& who, const fs::path& chain,
                                       std::vector<std::string> responder, const std::string& clock,
                                       const std::string& name) {
    return std::make_unique<testsupport::TimestampAuthority>(QUORVANE_TIMESTAMP_AUTHORITY, who, chain,
                                                                case_folder_ / ("authority-" + name), responder, clock);
  };
  const auto stamped_late = timestamp_authority(authority, pki_->trusted_root(), {}, "-1d", "late");
  const auto other_imprint = timestamp_authority(authority, pki_->trusted_root(),
                                                 {QUORVANE_TIMESTAMP_RESPONDER, "other-imprint"}, "-15d", "imprint");
  const auto code_signing_authority = timestamp_authority(ours, pki_->trusted_root(),
                                                          {QUORVANE_TIMESTAMP_RESPONDER, "plain"}, "-15d", "usage");
  const auto not_trusted = timestamp_authority(untrusted_authority, untrusted_authority.certificate, {}, "-15d",
                                               "untrusted");
  const auto stamped = [&](const std::unique_ptr<testsupport::TimestampAuthority>& by) -> Prepare {
    return [&](const fs::path& program) { pki_->sign(probe, expired_since, program, {}, by->url()); };
  };
  const auto good_stamp = timestamp_authority(authority, pki_->trusted_root(), {}, "-15d", "good");

  // What the release tools never make: a signature over a SHA-1 digest.
  const auto sha1_signed = [&](const fs::path& program) {
    const fs::path der = program.parent_path() / "sha1.der";
    testsupport::run_command("openssl cms -sign -binary -noattr -md sha1 -outform DER -in " +
                             testsupport::shell_quoted(probe) + " -signer " +
                             testsupport::shell_quoted(ours.certificate) + " -inkey " +
                             testsupport::shell_quoted(ours.key) + " -out " + testsupport::shell_quoted(der));
    const std::string signature = read_file(der);
    std::string bytes = read_file(probe) + signature + std::string("\0\0\2\0\0\0\0\0", 8);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(signature.size() >> shift);
    write_file(program, bytes + "~Module signature appended~\n", fs::perms(0755));
  };

  const std::vector<std::string> missing = {
      "❌ ERROR: ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili.",
      "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha."};

  // How this test makes each program of the shared table.
  const std::map<std::string, Prepare> makers = {
      {"Quorvane_Setup.exe", [](const fs::path& program) { fs::create_directories(program); }},
      {"unsigned.exe", [&](const fs::path& program) { fs::copy_file(probe, program); }},
      {"other-publisher.exe", signed_probe(other)},
      {"extra-certificate.exe", signed_probe(other, ours.certificate)},
      {"unrelated-certificate.exe", signed_probe(ours, other.certificate)},
      {"added-certificate.exe", added("certificate " + testsupport::shell_quoted(other.certificate))},
      {"added-attribute.exe", added("unsigned-attribute")},
      {"added-crl.exe", added("crl")},
      {"no-eku.exe", signed_probe(pki_->without_extended_usage(publisher))},
      {"no-cn.exe", signed_probe(pki_->without_common_name(publisher))},
      {"untrusted-root-alone.exe", signed_probe(pki_->from_untrusted_root(publisher))},
      {"self-signed.exe", signed_probe(pki_->self_signed(publisher))},
      {"below-tls-ca.exe",
       [&](const fs::path& program) {
         pki_->sign(probe, pki_->below_tls_intermediate(publisher), program, pki_->tls_intermediate());
       }},
      {"expired-since.exe", signed_probe(expired_since)},
      {"sha1.exe", sha1_signed},
      {"altered.exe", damaged([](std::string& bytes) { bytes[bytes.size() / 4] ^= 0x01; })},
  };

  struct Case {
    std::string name;
    Prepare prepare;  // puts something at the program's path (or near it)
    std::vector<std::string> after_line_4;
  };
  std::vector<Case> cases;
  for (const auto& shared : testsupport::refused_programs(openssl_words)) {
    const auto maker = makers.find(shared.program);
    if (maker == makers.end()) {
      ADD_FAILURE() << "no way to make " << shared.program;
      continue;
    }
    cases.push_back({shared.name, maker->second, {line_5, signature_error + shared.refused}});
  }
  // What only this system refuses, or refuses in its own way.
  const std::vector<Case> own_cases = {
      {"nothing there", [](const fs::path&) {}, missing},
      {"only in a subfolder",
       [&](const fs::path& program) {
         fs::create_directories(program.parent_path() / "setup");
         pki_->sign(probe, ours, program.parent_path() / "setup" / "Quorvane_Setup.exe");
       },
       missing},
      {"certificate not for code signing", signed_probe(pki_->server_only(publisher)),
       {line_5, signature_error + "the signer is not trusted: the certificate does not allow code signing"}},
      {"expired certificate", signed_probe(pki_->expired(publisher)),
       {line_5, signature_error + "the signer is not trusted: certificate has expired"}},
      {"timestamped after the certificate expired", stamped(stamped_late),
       {line_5, signature_error + "the signer is not trusted: certificate has expired"}},
      {"a timestamp over another signature", stamped(other_imprint),
       {line_5, signature_error + "the timestamp is not trusted: it was made for another signature"}},
      {"a timestamp from an authority without the time-stamping usage", stamped(code_signing_authority),
       {line_5, signature_error +
                    "the timestamp is not trusted: its authority's certificate does not allow time-stamping"}},
      {"a timestamp from an untrusted authority", stamped(not_trusted),
       {line_5, signature_error + "the timestamp is not trusted: unable to get local issuer certificate"}},
      {"two timestamps",
       [&](const fs::path& program) {
         pki_->sign(probe, expired_since, program.parent_path() / "stamped", {}, good_stamp->url());
         testsupport::run_command(std::string(QUORVANE_ADD_TO_SIGNATURE) + " " +
                                     testsupport::shell_quoted(program.parent_path() / "stamped") + " " +
                                     testsupport::shell_quoted(program) + " second-timestamp");
       },
       {line_5, signature_error + "the signature is damaged: it carries more than one timestamp"}},
      {"signature length one too large", damaged([](std::string& bytes) { add_to_signature_length(bytes, 1); }),
       {line_5, signature_error + "the signature is damaged: the signature is not PKCS#7 signed data"}},
      {"signature length beyond the file",
       damaged([](std::string& bytes) { add_to_signature_length(bytes, 0x7fffffff); }),
       {line_5, signature_error + "the signature is damaged: the signature length does not fit the file"}},
      {"non-zero padding in the trailer",
       damaged([](std::string& bytes) { bytes[bytes.size() - marker_size - trailer_size + 6] = 1; }),
       {line_5, signature_error + "the signature is damaged: the signature trailer is malformed"}},
      {"data after the marker", damaged([](std::string& bytes) { bytes += "x"; }),
       {line_5, signature_error + "the program is not signed"}},
      {"only a marker",
       [](const fs::path& program) { write_file(program, "~Module signature appended~\n"); },
       {line_5, signature_error + "the signature is damaged: the signature trailer is incomplete"}},
      // Nothing is reached through a link, and nothing that someone else could change is started.
      {"a link to a signed program",
       [&](const fs::path& program) {
         pki_->sign(probe, ours, program.parent_path() / "real.exe");
         fs::create_symlink("real.exe", program);
       },
       {line_5, signature_error + "the program could not be read: Too many levels of symbolic links (os error 40)"}},
      {"the folder is a link to a folder with a signed program",
       [&](const fs::path& program) {
         const fs::path folder = program.parent_path();
         fs::rename(folder, folder.string() + "-real");
         fs::create_directory_symlink(folder.filename().string() + "-real", folder);
         pki_->sign(probe, ours, program);
       },
       {line_5, signature_error + "the program could not be read: Too many levels of symbolic links (os error 40)"}},
      {"a second name for the program",
       [&](const fs::path& program) {
         pki_->sign(probe, ours, program);
         fs::create_hard_link(program, program.parent_path() / "second-name");
       },
       {line_5, signature_error + "the program could have been changed by someone else: 2 names link to it"}},
      {"others may write to the program",
       [&](const fs::path& program) {
         pki_->sign(probe, ours, program);
         fs::permissions(program, fs::perms(0646));
       },
       {line_5, signature_error + "the program could have been changed by someone else: group or others may write to it"}},
      {"the group may write to the program",
       [&](const fs::path& program) {
         pki_->sign(probe, ours, program);
         fs::permissions(program, fs::perms(0664));
       },
       {line_5, signature_error + "the program could have been changed by someone else: group or others may write to it"}},
      {"signed, but not a program the system can run",
       [&](const fs::path& program) {
         write_file(program.parent_path() / "text", "not a program\n");
         pki_->sign(program.parent_path() / "text", ours, program);
       },
       {line_5, "❌ ERROR: Installer run nahi ho paya: Exec format error (os error 8)"}},
  };
  cases.insert(cases.end(), own_cases.begin(), own_cases.end());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = folder(c.name);
    const fs::path extracted = base / "extracted";
    c.prepare(extracted / "Quorvane_Setup.exe");
    const fs::path report = base / "report";
    ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

    const testsupport::ChildOutcome run =
        run_in_child(base / "caller", [&] { testsupport::start_setup_program_as_the_updater(extracted); });

    std::vector<std::string> expected = {line_4(extracted)};
    expected.insert(expected.end(), c.after_line_4.begin(), c.after_line_4.end());
    EXPECT_EQ(run.output, text_of(expected));
    EXPECT_EQ(run.exit_status(), status_returned);
    EXPECT_FALSE(fs::exists(report)) << "the program was started";
  }
}

TEST_F(LaunchTest, StartsTheVerifiedProgramAndEndsWithStatusZero) {
  const fs::path base = folder("good");
  const fs::path extracted = base / "extracted";
  const fs::path program = extracted / "Quorvane_Setup.exe";
  // Signed by a code-signing-only certificate, and without execute permission, as
  // extraction leaves a file.
  pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), program);
  fs::permissions(program, fs::perms(0644));
  const fs::path report = base / "report";
  ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

  const testsupport::ChildOutcome run = run_in_child(base / "caller", [&] {
    // A descriptor the updater holds without close-on-exec (as a library may open
    // one) stays with the updater: the program gets the standard streams only.
    (void)::open("/dev/null", O_RDONLY);
    testsupport::start_setup_program_as_the_updater(extracted);
  });

  // Line 5 came before the updater ended, and the program wrote to the same output.
  EXPECT_EQ(run.output, text_of({line_4(extracted), line_5, "probe: started"}));
  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(read_file(report), text_of({"argc=1", "argv0=" + program.string(), "cwd=" + (base / "caller").string(),
                                        "descriptors=0 1 2 "}));
}

// A timestamp made while the certificate was valid keeps the signature valid after
// it expired, from the release tool's signing through to the start.
TEST_F(LaunchTest, StartsAProgramTimestampedWhileItsCertificateWasValid) {
  const TestPki::Identity authority = pki_->time_stamping_authority();
  const testsupport::TimestampAuthority stamps(QUORVANE_TIMESTAMP_AUTHORITY, authority, pki_->trusted_root(),
                                                  case_folder_ / "authority");
  const fs::path base = folder("stamped");
  const fs::path extracted = base / "extracted";
  const fs::path program = extracted / "Quorvane_Setup.exe";
  pki_->sign(QUORVANE_PROBE, pki_->expired_ten_days_ago(publisher), program, {}, stamps.url());
  const fs::path report = base / "report";
  ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

  const testsupport::ChildOutcome run =
      run_in_child(base / "caller", [&] { testsupport::start_setup_program_as_the_updater(extracted); });

  EXPECT_EQ(run.output, text_of({line_4(extracted), line_5, "probe: started"}));
  EXPECT_EQ(run.exit_status(), 0);
}

// A timestamp moves the judgement of the signer's chain back only to a time its
// authority could vouch for, never later than now; the one table of timestamp cases.
TEST_F(LaunchTest, TimestampsCountOnlyForATimeTheirAuthorityCouldVouchFor) {
  testsupport::StampAuthorities stamps(*pki_, case_folder_, QUORVANE_TIMESTAMP_AUTHORITY, QUORVANE_TIMESTAMP_RESPONDER);
  const std::string trusted_pin = pki_->key_pin(stamps.trusted().certificate, "authority");
  const std::string another_pin(64, 'f');
  std::map<testsupport::Signer, TestPki::Identity> signers = {
      {testsupport::Signer::expired_since, pki_->expired_ten_days_ago(publisher)},
      {testsupport::Signer::not_yet_valid, pki_->not_yet_valid(publisher)},
      {testsupport::Signer::lifetime_expired_since, pki_->lifetime_signing_expired_ten_days_ago(publisher)}};
  for (const auto& c : testsupport::timestamp_cases({"certificate has expired", "certificate is not yet valid"})) {
    SCOPED_TRACE(c.name);
    const fs::path program = case_folder_ / (c.file + ".exe");
    if (!fs::exists(program)) pki_->sign(QUORVANE_PROBE, signers.at(c.signer), program, {}, stamps(c.stamp).url());
    std::vector<std::string_view> pins;
    if (c.pins == testsupport::AuthorityPins::trusted) pins = {trusted_pin};
    if (c.pins == testsupport::AuthorityPins::another) pins = {another_pin};
    const auto check = platform::verify_code_signature(program, {publisher, {}, pins});
    const auto failure = c.refused.empty()      ? std::nullopt
                         : c.timestamp_refused ? std::optional(platform::SignatureFailure::untrusted_timestamp)
                                               : std::optional(platform::SignatureFailure::untrusted);
    testsupport::expect_outcome(check, failure, c.refused);
  }
}

// Real signing certificates come from an intermediate CA, which the signature must carry.
TEST_F(LaunchTest, ChainsThroughAnIntermediateCarriedInTheSignature) {
  const TestPki::Identity signer = pki_->below_intermediate(publisher);
  struct Case {
    std::string name;
    fs::path carried;
    bool passes;
  };
  const fs::path whole_chain = case_folder_ / "whole-chain.pem";
  std::ofstream(whole_chain) << std::ifstream(pki_->intermediate()).rdbuf() << std::ifstream(pki_->trusted_root()).rdbuf();
  const std::vector<Case> cases = {{"intermediate carried", pki_->intermediate(), true},
                                   {"intermediate and root carried", whole_chain, true},
                                   {"intermediate missing", {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = case_folder_ / (c.name + ".exe");
    pki_->sign(QUORVANE_PROBE, signer, program, c.carried);
    const auto check = platform::verify_code_signature(program, {publisher});
    EXPECT_EQ(check.ok(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(check.error().kind, platform::SignatureFailure::untrusted);
      EXPECT_EQ(check.error().detail, "unable to get local issuer certificate");
    }
  }
}

// A pin on a key of the publisher's chain admits that chain only, whatever names
// other CAs put in their certificates. The pins are those the release tool prints.
TEST_F(LaunchTest, PinnedKeysAdmitOnlyThePublishersChain) {
  const TestPki::Identity leaf = pki_->code_signing(publisher);
  const TestPki::Identity renewed = pki_->renewed(publisher);
  const TestPki::Identity below_intermediate = pki_->below_intermediate(publisher);
  const TestPki::Identity same_name_elsewhere = pki_->from_second_root(publisher);
  const TestPki::Identity other = pki_->code_signing("Other Publisher");
  const std::string root_pin = pki_->key_pin(leaf.certificate, "root");
  const std::string leaf_pin = pki_->key_pin(leaf.certificate, "signer");
  const std::string intermediate_pin = pki_->key_pin(pki_->intermediate(), "signer");
  ASSERT_EQ(pki_->key_pin(renewed.certificate, "root"), root_pin);
  ASSERT_NE(pki_->key_pin(renewed.certificate, "signer"), leaf_pin);

  // How this test signs each program of the shared table.
  struct Signed {
    TestPki::Identity signer;
    fs::path carried;
  };
  const std::map<std::string, Signed> programs = {
      {"good.exe", {leaf, {}}},
      {"renewed.exe", {renewed, {}}},
      {"elsewhere.exe", {same_name_elsewhere, {}}},
      {"other-publisher.exe", {other, {}}},
      {"below-tls-ca.exe", {pki_->below_tls_intermediate(publisher), pki_->tls_intermediate()}},
  };
  struct Case {
    std::string name;
    Signed program;
    std::vector<std::string> pins;
    std::string refused;  // empty: it passes
  };
  // What only this system is shown.
  std::vector<Case> cases = {
      {"intermediate pinned", {below_intermediate, pki_->intermediate()}, {intermediate_pin}, ""},
  };
  for (const auto& shared : testsupport::pinned_programs()) {
    std::vector<std::string> pins;
    for (const auto key : shared.pins) pins.push_back(key == testsupport::PinnedKey::root ? root_pin : leaf_pin);
    cases.push_back({shared.name, programs.at(shared.program), pins, shared.refused});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = case_folder_ / (c.name + ".exe");
    pki_->sign(QUORVANE_PROBE, c.program.signer, program, c.program.carried);
    const std::vector<std::string_view> keys(c.pins.begin(), c.pins.end());
    const auto check = platform::verify_code_signature(program, {publisher, keys});
    if (c.refused.empty()) {
      EXPECT_TRUE(check.ok()) << testsupport::why(check);
      continue;
    }
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(quorvane::handoff::program_signature_text(check.error(), publisher), c.refused);
  }
}

// The pins the release tool prints for a chain are the digests the updater compares.
// The test certificates live a few days, which is no concern of this test: --no-timestamp.
TEST_F(LaunchTest, ReleaseToolPrintsThePinsTheUpdaterComputes) {
  const TestPki::Identity leaf = pki_->below_intermediate(publisher);
  const fs::path chain = case_folder_ / "chain.pem";
  std::ofstream(chain) << std::ifstream(leaf.certificate).rdbuf() << std::ifstream(pki_->intermediate()).rdbuf();
  using testsupport::shell_quoted;
  const std::string output = testsupport::command_output(
      std::string(QUORVANE_PUBLISH_RELEASE) + " " + shell_quoted(QUORVANE_PROBE) + " 1.0 " + shell_quoted(leaf.key) +
      " " + shell_quoted(chain) + " " + shell_quoted(case_folder_ / "release") + " --ca " +
      shell_quoted(pki_->trusted_roots()) + " --publisher " + shell_quoted(publisher) + " --no-timestamp");

  const auto digest = [](const fs::path& pem) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(pem.c_str(), "r"), std::fclose);
    X509* certificate = file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate == nullptr) return std::string("unreadable");
    const std::optional<std::string> text = platform::posix::public_key_digest(certificate);
    X509_free(certificate);
    return text.value_or("unencodable");
  };
  std::string expected = "pin signer: " + digest(leaf.certificate) + "\n" + "pin intermediate: " +
                         digest(pki_->intermediate()) + "\n" + "pin root: " + digest(pki_->trusted_root()) + "\n";
  std::string printed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("pin ", 0) == 0) printed += line.substr(0, line.find("  ")) + "\n";
  EXPECT_EQ(printed, expected) << output;
}

// What runs is the file that was checked, even when another one takes its name in between.
TEST_F(LaunchTest, StartsTheCheckedFileNotOneSwappedInAfterwards) {
  const fs::path base = folder("swap");
  const fs::path program = base / "extracted" / "Quorvane_Setup.exe";
  pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), program);
  const fs::path report = base / "report";
  ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

  const testsupport::ChildOutcome run = run_in_child(base / "caller", [&] {
    auto check = platform::verify_code_signature(program, {publisher});
    if (!check) ::_exit(10);
    const fs::path swapped = base / "swapped";
    write_file(swapped, "#!/bin/sh\necho swapped > \"$QUORVANE_PROBE_REPORT\"\n", fs::perms(0755));
    fs::rename(swapped, program);
    if (!platform::start_program(check.value())) ::_exit(11);
    ::_exit(0);
  });

  EXPECT_EQ(run.exit_status(), 0);
  EXPECT_EQ(run.output, "probe: started\n");
  EXPECT_EQ(read_file(report).substr(0, 7), "argc=1\n");
}

}  // namespace
