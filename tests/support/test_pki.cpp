/*
 * Issues test certificates of many kinds, writes them as PEM files and drives the external
 * programs that use them. TestPki creates its roots and intermediates once, and each identity
 * method then adjusts a request, has one of those CAs issue it (or lets it sign itself) and writes
 * the result under a file prefix of its own. Signing and key pins go through shell commands, whose
 * failure becomes an exception. TrustedTestPki wraps a TestPki in a temporary folder and points
 * OpenSSL's environment variables at it, while TimestampAuthority runs a server as a child
 * process. The validity periods are chosen to fit together with that server's default clock of 15
 * days ago.
 */
#include "support/test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace {

constexpr std::chrono::hours day(24);

// Valid from a month ago, as roots are long before anything is signed: a timestamp
// in the past is judged against the chain as it was then.
AuthorityRequest root(const std::string& name) {
  return {.common_name = "Quorvane Test Root " + name, .valid_from = -30 * day, .valid_until = 30 * day};
}

// May issue only end-entity certificates.
AuthorityRequest intermediate_ca(const std::string& common_name, std::vector<std::string> extended_key_usage = {}) {
  // Starts one day after the root, so the root is already valid when the intermediate's period
  // begins.
  return {.common_name = common_name,
          .extended_key_usage = std::move(extended_key_usage),
          .path_length = 0,
          .valid_from = -29 * day,
          .valid_until = 30 * day};
}

// Keeps the request's defaults, valid from an hour ago for 30 days; callers that need another
// period overwrite both or one of the times.
CertificateRequest for_code_signing(const std::string& common_name) {
  return {.common_name = common_name, .extended_key_usage = {"codeSigning"}};
}

// Time-stamping alone, marked critical as RFC 3161 asks of an authority's certificate;
// valid long before the authorities' clocks, which run up to 15 days behind.
CertificateRequest for_time_stamping(std::chrono::seconds valid_from = -25 * day) {
  // With a clock 15 days behind, the root (from day -30), an intermediate (from day -29) and this
  // certificate (from day -25) are all valid already.
  return {.common_name = "Quorvane Test Timestamps",
          .extended_key_usage = {"critical", "timeStamping"},
          .valid_from = valid_from};
}

// The name is the stem of both files, so a second call with the same name replaces the first pair,
// and identities handed out earlier then point at the new one. Common names end up in it and must
// therefore be usable in a file name.
TestPki::Identity written(const KeyAndCertificate& made, const std::filesystem::path& folder,
                          const std::string& name) {
  const TestPki::Identity identity{folder / (name + ".pem"), folder / (name + ".key")};
  made.write(identity.certificate, identity.key);
  return identity;
}

void write_pem(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the text, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads until end of file before pclose, so a command with much output can't block on a full pipe.
// Its error output is dropped, and a nonzero exit status throws even when there was output. The
// redirection is appended to the text, so in a compound command it covers only the last part.
std::string command_output(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return output;
}

void run_command(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// The intermediates are issued by trusted_, which must therefore be declared before them in the
// class, since members are initialised in declaration order.
TestPki::TestPki(const std::filesystem::path& folder)
    : folder_(folder),
      trusted_roots_(folder / "trusted.pem"),
      trusted_(root("trusted")),
      second_(root("second")),
      untrusted_(root("untrusted")),
      intermediate_(trusted_.subordinate(intermediate_ca("Quorvane Test Intermediate"))),
      tls_intermediate_(trusted_.subordinate(intermediate_ca("Quorvane Test TLS Intermediate", {"serverAuth"}))) {
  write_pem(trusted_root(), trusted_.authority().certificate_pem());
  write_pem(intermediate(), intermediate_.authority().certificate_pem());
  write_pem(tls_intermediate(), tls_intermediate_.authority().certificate_pem());
  // Holds just the two trusted roots. The intermediates stay out, so a verifier using this file
  // has to get them elsewhere, such as from the signature.
  write_pem(trusted_roots_, trusted_.authority().certificate_pem() + second_.authority().certificate_pem());
}

TestPki::Identity TestPki::code_signing(const std::string& common_name) const {
  return written(trusted_.issue(for_code_signing(common_name)), folder_, "signing-" + common_name);
}
namespace {
// A file that can't be opened and one without a readable key both leave the pointer null and end
// in the same exception.
std::shared_ptr<EVP_PKEY> read_key(const std::filesystem::path& key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(key.c_str(), "r"), BIO_free);
  EVP_PKEY* read = file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr;
  if (read == nullptr) throw std::runtime_error("cannot read the key " + key.string());
  return {read, EVP_PKEY_free};
}
}  // namespace

// Writes only a certificate; the returned identity points at the caller's own key file. The
// certificate is named after the key's stem, so release.key gives for-key-release.pem, and a later
// call for a key with the same stem replaces it, even under another common name.
TestPki::Identity TestPki::code_signing_for_key(const std::string& common_name,
                                                const std::filesystem::path& key) const {
  CertificateRequest request = for_code_signing(common_name);
  request.key = read_key(key);
  // Valid at the times the authorities' clocks give, so that a timestamp can be made for it.
  request.valid_from = -20 * day;
  const std::filesystem::path certificate = folder_ / ("for-key-" + key.stem().string() + ".pem");
  write_pem(certificate, trusted_.issue(request).certificate_pem());
  return {certificate, key};
}
// Names its file by the key's stem as code_signing_for_key does, but with a different prefix, so
// one key can have both certificates at once.
TestPki::Identity TestPki::time_stamping_for_key(const std::filesystem::path& key) const {
  CertificateRequest request = for_time_stamping();
  request.key = read_key(key);
  const std::filesystem::path certificate = folder_ / ("time-stamping-for-key-" + key.stem().string() + ".pem");
  write_pem(certificate, trusted_.issue(request).certificate_pem());
  return {certificate, key};
}
TestPki::Identity TestPki::below_intermediate(const std::string& common_name) const {
  // Chains to the trusted root only through intermediate(), which can be handed to sign as the
  // extra certificates.
  return written(intermediate_.issue(for_code_signing(common_name)), folder_, "below-intermediate-" + common_name);
}
std::filesystem::path TestPki::intermediate() const { return folder_ / "intermediate-ca.pem"; }
TestPki::Identity TestPki::from_untrusted_root(const std::string& common_name) const {
  return written(untrusted_.issue(for_code_signing(common_name)), folder_, "untrusted-" + common_name);
}
TestPki::Identity TestPki::self_signed(const std::string& common_name) const {
  // The qualifier is needed because the member function hides the free function of the same name.
  return written(testsupport::self_signed(for_code_signing(common_name)), folder_, "self-" + common_name);
}
TestPki::Identity TestPki::server_only(const std::string& common_name) const {
  return written(trusted_.issue({.common_name = common_name, .extended_key_usage = {"serverAuth"}}), folder_,
                 "server-" + common_name);
}
TestPki::Identity TestPki::expired(const std::string& common_name) const {
  CertificateRequest request = for_code_signing(common_name);
  // Both ends are set, because the default start of an hour ago would lie after an end of
  // yesterday.
  request.valid_from = -2 * day;
  request.valid_until = -day;
  return written(trusted_.issue(request), folder_, "expired-" + common_name);
}
TestPki::Identity TestPki::expired_ten_days_ago(const std::string& common_name) const {
  CertificateRequest request = for_code_signing(common_name);
  // The period from day -20 to day -10 contains day -15, the default clock of TimestampAuthority:
  // a timestamp from there falls within the certificate's life although it has expired by now.
  request.valid_from = -20 * day;
  request.valid_until = -10 * day;
  return written(trusted_.issue(request), folder_, "expired-ten-days-ago-" + common_name);
}
std::filesystem::path TestPki::tls_intermediate() const { return folder_ / "tls-intermediate-ca.pem"; }
TestPki::Identity TestPki::below_tls_intermediate(const std::string& common_name) const {
  // The leaf itself asks for code signing; the limit to serverAuth sits on the CA above it.
  return written(tls_intermediate_.issue(for_code_signing(common_name)), folder_,
                 "below-tls-intermediate-" + common_name);
}
TestPki::Identity TestPki::time_stamping_authority() const {
  return written(trusted_.issue(for_time_stamping()), folder_, "time-stamping");
}
TestPki::Identity TestPki::time_stamping_authority_issued_yesterday() const {
  // Starts on day -1, after the day -15 that the default clock gives, so the authority's
  // certificate is not yet valid at the time it states.
  return written(trusted_.issue(for_time_stamping(-day)), folder_, "time-stamping-issued-yesterday");
}
TestPki::Identity TestPki::time_stamping_authority_below_tls_intermediate(bool issued_yesterday) const {
  // The two variants get separate file names, so both can exist side by side.
  return written(tls_intermediate_.issue(issued_yesterday ? for_time_stamping(-day) : for_time_stamping()), folder_,
                 issued_yesterday ? "time-stamping-below-tls-yesterday" : "time-stamping-below-tls");
}
TestPki::Identity TestPki::not_yet_valid(const std::string& common_name) const {
  CertificateRequest request = for_code_signing(common_name);
  // Only the start moves; the end keeps its default of 30 days from now, so the period still runs
  // forwards.
  request.valid_from = day;
  return written(trusted_.issue(request), folder_, "not-yet-valid-" + common_name);
}
TestPki::Identity TestPki::lifetime_signing_expired_ten_days_ago(const std::string& common_name) const {
  CertificateRequest request = for_code_signing(common_name);
  // Joins codeSigning in the same extension. OpenSSL accepts a dotted object identifier there as
  // well as its short names.
  request.extended_key_usage.push_back("1.3.6.1.4.1.311.10.3.13");
  request.valid_from = -20 * day;
  request.valid_until = -10 * day;
  return written(trusted_.issue(request), folder_, "lifetime-signing-" + common_name);
}
TestPki::Identity TestPki::untrusted_time_stamping_authority() const {
  return written(untrusted_.issue(for_time_stamping()), folder_, "untrusted-time-stamping");
}
TestPki::Identity TestPki::from_second_root(const std::string& common_name) const {
  return written(second_.issue(for_code_signing(common_name)), folder_, "second-" + common_name);
}
TestPki::Identity TestPki::renewed(const std::string& common_name) const {
  // Issued like code_signing, with a new key; the different file prefix keeps the earlier pair of
  // the same name in place.
  return written(trusted_.issue(for_code_signing(common_name)), folder_, "renewed-" + common_name);
}
TestPki::Identity TestPki::without_extended_usage(const std::string& common_name) const {
  // The request's default key usage still applies; only the list of extended usages is empty,
  // which leaves that extension out.
  return written(trusted_.issue({.common_name = common_name}), folder_, "no-eku-" + common_name);
}
TestPki::Identity TestPki::without_common_name(const std::string& organisation) const {
  // The empty common name makes add_name_entry skip that entry, leaving the organisation alone in
  // the subject and in the file name.
  CertificateRequest request = for_code_signing("");
  request.organisation = organisation;
  return written(trusted_.issue(request), folder_, "no-cn-" + organisation);
}
std::filesystem::path TestPki::trusted_root() const { return folder_ / "trusted-ca.pem"; }

// Looks for the first "pin <role>: " in the tool's output and takes the 64 characters after it;
// for the role root the label is "pin root: ". A role that isn't printed throws with the whole
// output, so that the cause can be seen.
std::string TestPki::key_pin(const std::filesystem::path& certificate, const std::string& role) const {
  const std::string output = command_output(std::string(QUORVANE_PUBLISHER_KEYS) + " " + shell_quoted(certificate) +
                                            " --ca " + shell_quoted(trusted_roots_));
  const std::string label = "pin " + role + ": ";
  const std::size_t at = output.find(label);
  if (at == std::string::npos) throw std::runtime_error("no " + role + " pin in: " + output);
  return output.substr(at + label.size(), 64);
}

// Options come first, then the input and output paths; an empty `extra` or `timestamp` leaves its
// option out altogether. Paths and the URL are quoted, so spaces in them are harmless. The tool's
// own messages are discarded, and a failure reports only the command.
void TestPki::sign(const std::filesystem::path& program, const Identity& signer,
                   const std::filesystem::path& signed_program, const std::filesystem::path& extra,
                   const std::string& timestamp) const {
  std::string command = std::string(QUORVANE_SIGN_PROGRAM) + " --cert " + shell_quoted(signer.certificate) +
                        " --key " + shell_quoted(signer.key);
  if (!extra.empty()) command += " --extra-certs " + shell_quoted(extra);
  if (!timestamp.empty()) command += " --timestamp " + shell_quoted(timestamp);
  run_command(command + " " + shell_quoted(program) + " " + shell_quoted(signed_program));
}

#ifndef _WIN32
TrustedTestPki::TrustedTestPki(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
  // holds the real path.
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  // TestPki writes into its folder without creating it, so the folder has to exist before it is
  // constructed.
  std::filesystem::create_directories(folder_ / "pki");
  std::filesystem::create_directories(folder_ / "no-system-roots");
  pki_ = std::make_unique<TestPki>(folder_ / "pki");
  ::setenv("SSL_CERT_FILE", pki_->trusted_roots().c_str(), 1);
  ::setenv("SSL_CERT_DIR", (folder_ / "no-system-roots").c_str(), 1);
}

// Starts the script in a child process and learns its port from the first line it prints. The
// constructor returns only after that line has arrived, so url() is usable at once.
TimestampAuthority::TimestampAuthority(const std::filesystem::path& script, const TestPki::Identity& signer,
                                       const std::filesystem::path& chain, const std::filesystem::path& work,
                                       const std::vector<std::string>& responder, const std::string& clock) {
  std::filesystem::create_directories(work);
  std::vector<std::string> arguments = {"python3", script.string(), "--clock", clock, signer.certificate.string(),
                                        signer.key.string(), chain.string(), work.string()};
  arguments.insert(arguments.end(), responder.begin(), responder.end());
  // Carries the child's standard output back to the parent.
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // Its own process group, so that the server and everything it started end together.
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // execvp wants a null-terminated array of writable strings; the pointers refer into
    // `arguments`, which stays alive until the call. It returns only on failure, and _exit then
    // ends the child without running the exit handlers inherited from the test process.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  // Parent and child both call setpgid, so the group exists whichever runs first, and its id
  // equals the child's process id.
  group_ = child;
  ::close(out[1]);
  // Waits for the server's first line, one byte at a time. The parent has closed its own writing
  // end, so a server that exits early brings end of file here instead of an endless wait.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // atoi gives 0 for an empty line or one that doesn't start with a number, so both count as a
  // failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the timestamp authority did not start");
}

TimestampAuthority::~TimestampAuthority() {
  // The negated id signals the whole group, including what the script started, and waitpid then
  // reaps the script itself. The test keeps the initial -1 from being negated into process 1.
  if (group_ > 0) {
    ::kill(-group_, SIGTERM);
    ::waitpid(group_, nullptr, 0);
  }
}

TrustedTestPki::~TrustedTestPki() {
  // Drops the TestPki before its files go. Removal uses the overload with an error code, so a
  // folder that can't be deleted doesn't make the destructor throw a filesystem error.
  pki_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
#endif

}  // namespace testsupport
