#include "support/test_pki.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {
namespace {

constexpr const char* extensions_config = R"(
[req]
distinguished_name = dn
[dn]
[root_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate_ca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[no_extended_usage]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
[tls_intermediate_ca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
[time_stamping]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[server_only]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
)";

constexpr const char* new_key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

}  // namespace

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

namespace {
// The prefix that runs an openssl command with the clock moved by `offset` ("-30d").
std::string fake_clock(const std::string& offset) {
  return shell_quoted(QUORVANE_FAKE_CLOCK) + " " + offset + " ";
}
}  // namespace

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

TestPki::TestPki(const std::filesystem::path& folder) : folder_(folder), trusted_roots_(folder / "trusted.pem") {
  std::ofstream(folder_ / "pki.cnf") << extensions_config;
  const std::string config = " -config " + shell_quoted(folder_ / "pki.cnf");
  for (const char* root : {"trusted", "second", "untrusted"}) {
    const std::string base = shell_quoted(folder_ / root);
    // Valid from a month ago, as roots are long before anything is signed: a timestamp
    // in the past is judged against the chain as it was then.
    run_command(fake_clock("-30d") + "openssl req -x509" + config + " -extensions root_ca" + new_key + " -keyout " + base +
                "-ca.key -out " + base + "-ca.pem -days 60 -subj '/CN=Quorvane Test Root " + root + "'");
  }
  std::ofstream(trusted_roots_) << std::ifstream(folder_ / "trusted-ca.pem").rdbuf()
                                << std::ifstream(folder_ / "second-ca.pem").rdbuf();
  const Identity intermediate = issue("intermediate", "/CN=Quorvane Test Intermediate", "intermediate_ca", "trusted", "30");
  std::filesystem::copy_file(intermediate.certificate, folder_ / "intermediate-ca.pem");
  std::filesystem::copy_file(intermediate.key, folder_ / "intermediate-ca.key");
}

TestPki::Identity TestPki::issue(const std::string& name, const std::string& subject_text,
                                 const std::string& extensions, const std::string& issuer,
                                 const std::string& days, const std::string& clock) const {
  static std::atomic<int> serial = 100;
  const Identity identity{folder_ / (name + ".pem"), folder_ / (name + ".key")};
  const std::string config = shell_quoted(folder_ / "pki.cnf");
  const std::string subject = shell_quoted(subject_text);
  if (issuer.empty()) {
    run_command("openssl req -x509 -config " + config + " -extensions " + extensions + new_key + " -keyout " +
                shell_quoted(identity.key) + " -out " + shell_quoted(identity.certificate) + " -days " + days +
                " -subj " + subject);
    return identity;
  }
  const std::string request = shell_quoted(folder_ / (name + ".csr"));
  run_command(clock + "openssl req -new -config " + config + new_key + " -keyout " + shell_quoted(identity.key) + " -out " +
              request + " -subj " + subject);
  run_command(clock + "openssl x509 -req -in " + request + " -CA " + shell_quoted(folder_ / (issuer + "-ca.pem")) +
              " -CAkey " + shell_quoted(folder_ / (issuer + "-ca.key")) + " -set_serial " +
              std::to_string(serial++) + " -days " + days + " -extfile " + config + " -extensions " + extensions +
              " -out " + shell_quoted(identity.certificate));
  return identity;
}

TestPki::Identity TestPki::code_signing(const std::string& common_name) const {
  return issue("signing-" + common_name, "/CN=" + common_name, "code_signing", "trusted", "30");
}
TestPki::Identity TestPki::below_intermediate(const std::string& common_name) const {
  return issue("below-intermediate-" + common_name, "/CN=" + common_name, "code_signing", "intermediate", "30");
}
std::filesystem::path TestPki::intermediate() const { return folder_ / "intermediate-ca.pem"; }
TestPki::Identity TestPki::from_untrusted_root(const std::string& common_name) const {
  return issue("untrusted-" + common_name, "/CN=" + common_name, "code_signing", "untrusted", "30");
}
TestPki::Identity TestPki::self_signed(const std::string& common_name) const {
  return issue("self-" + common_name, "/CN=" + common_name, "code_signing", "", "30");
}
TestPki::Identity TestPki::server_only(const std::string& common_name) const {
  return issue("server-" + common_name, "/CN=" + common_name, "server_only", "trusted", "30");
}
TestPki::Identity TestPki::expired(const std::string& common_name) const {
  // notBefore is now and notAfter a day earlier: expired from the start.
  return issue("expired-" + common_name, "/CN=" + common_name, "code_signing", "trusted", "-1");
}
TestPki::Identity TestPki::expired_ten_days_ago(const std::string& common_name) const {
  return issue("expired-ten-days-ago-" + common_name, "/CN=" + common_name, "code_signing", "trusted", "10",
               fake_clock("-20d"));
}
std::filesystem::path TestPki::tls_intermediate() const {
  const std::filesystem::path certificate = folder_ / "tls-intermediate-ca.pem";
  if (!std::filesystem::exists(certificate)) {
    const Identity ca = issue("tls-intermediate", "/CN=Quorvane Test TLS Intermediate", "tls_intermediate_ca", "trusted", "30");
    std::filesystem::copy_file(ca.key, folder_ / "tls-intermediate-ca.key");
    std::filesystem::copy_file(ca.certificate, certificate);
  }
  return certificate;
}
TestPki::Identity TestPki::below_tls_intermediate(const std::string& common_name) const {
  (void)tls_intermediate();
  return issue("below-tls-intermediate-" + common_name, "/CN=" + common_name, "code_signing", "tls-intermediate", "30");
}
TestPki::Identity TestPki::time_stamping_authority() const {
  return issue("time-stamping", "/CN=Quorvane Test Timestamps", "time_stamping", "trusted", "30");
}
TestPki::Identity TestPki::untrusted_time_stamping_authority() const {
  return issue("untrusted-time-stamping", "/CN=Quorvane Test Timestamps", "time_stamping", "untrusted", "30");
}
TestPki::Identity TestPki::from_second_root(const std::string& common_name) const {
  return issue("second-" + common_name, "/CN=" + common_name, "code_signing", "second", "30");
}
TestPki::Identity TestPki::renewed(const std::string& common_name) const {
  return issue("renewed-" + common_name, "/CN=" + common_name, "code_signing", "trusted", "30");
}
TestPki::Identity TestPki::without_extended_usage(const std::string& common_name) const {
  return issue("no-eku-" + common_name, "/CN=" + common_name, "no_extended_usage", "trusted", "30");
}
TestPki::Identity TestPki::without_common_name(const std::string& organisation) const {
  return issue("no-cn-" + organisation, "/O=" + organisation, "code_signing", "trusted", "30");
}
std::filesystem::path TestPki::trusted_root() const { return folder_ / "trusted-ca.pem"; }

std::string TestPki::key_pin(const std::filesystem::path& certificate, const std::string& role) const {
  const std::string output = command_output(std::string(QUORVANE_PUBLISHER_KEYS) + " " + shell_quoted(certificate) +
                                            " --ca " + shell_quoted(trusted_roots_));
  const std::string label = "pin " + role + ": ";
  const std::size_t at = output.find(label);
  if (at == std::string::npos) throw std::runtime_error("no " + role + " pin in: " + output);
  return output.substr(at + label.size(), 64);
}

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
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  std::filesystem::create_directories(folder_ / "pki");
  std::filesystem::create_directories(folder_ / "no-system-roots");
  pki_ = std::make_unique<TestPki>(folder_ / "pki");
  ::setenv("SSL_CERT_FILE", pki_->trusted_roots().c_str(), 1);
  ::setenv("SSL_CERT_DIR", (folder_ / "no-system-roots").c_str(), 1);
}

TimestampAuthority::TimestampAuthority(const std::filesystem::path& script, const TestPki::Identity& signer,
                                       const std::filesystem::path& chain, const std::filesystem::path& work,
                                       const std::vector<std::string>& responder, const std::string& clock) {
  std::filesystem::create_directories(work);
  std::vector<std::string> arguments = {"python3", script.string(), "--clock", clock, signer.certificate.string(),
                                        signer.key.string(), chain.string(), work.string()};
  arguments.insert(arguments.end(), responder.begin(), responder.end());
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
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  group_ = child;
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the timestamp authority did not start");
}

TimestampAuthority::~TimestampAuthority() {
  if (group_ > 0) {
    ::kill(-group_, SIGTERM);
    ::waitpid(group_, nullptr, 0);
  }
}

TrustedTestPki::~TrustedTestPki() {
  pki_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
#endif

}  // namespace testsupport
