// The setup program's check and start, with programs signed at test time by a test
// CA. Each run happens in a child process: on success the updater process ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "handoff/launch.hpp"
#include "launch/test_pki.hpp"
#include "platform/code_signature.hpp"
#include "platform/process_start.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::test::TestPki;

constexpr const char* publisher = "Quorvane Test Publisher";  // the test build's setup_publisher
constexpr int status_returned = 3;                            // the child's status when the launch returned

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(path, perms);
}

struct ChildRun {
  std::string output;  // all that was written to the child's standard output, by anyone
  int status = -1;     // exit status, or -1 when it did not exit normally
};

// Runs `body` in a child process in `cwd`, its standard output captured through a
// pipe until every writer (the child and whatever it started) has closed it.
ChildRun run_in_child(const fs::path& cwd, const std::function<void()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(90);
    body();
    std::fflush(stdout);
    ::_exit(status_returned);
  }
  ::close(pipe_ends[1]);
  ChildRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::string lines(const std::vector<std::string>& each) {
  std::string out;
  for (const auto& line : each) out += line + "\n";
  return out;
}

class LaunchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/quorvane-launch-test-XXXXXX";
    root_ = new fs::path(::mkdtemp(pattern));
    fs::create_directories(*root_ / "pki");
    fs::create_directories(*root_ / "no-system-roots");
    pki_ = new TestPki(*root_ / "pki");
    // Only the test root is trusted, whatever the machine trusts.
    ::setenv("SSL_CERT_FILE", pki_->trusted_roots().c_str(), 1);
    ::setenv("SSL_CERT_DIR", (*root_ / "no-system-roots").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete pki_;
    fs::remove_all(*root_);
    delete root_;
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

  static std::string line_4(const fs::path& extracted) {
    return "4. Checking EXE at: \"" + (extracted / "Quorvane_Setup.exe").string() + "\"";
  }

  static inline fs::path* root_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  fs::path case_folder_;
};

const std::string line_5 = "5. EXE mil gayi! Installer start kar rahe hain...";
const std::string signature_error = "❌ ERROR: Installer ka signature verify nahi hua: ";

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
  const auto damaged = [&](std::function<void(std::string&)> change) -> Prepare {
    return [&, change](const fs::path& program) {
      pki_->sign(probe, ours, program);
      std::string bytes = read_file(program);
      change(bytes);
      write_file(program, bytes, fs::perms(0755));
    };
  };
  const std::vector<std::string> missing = {
      "❌ ERROR: ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili.",
      "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha."};

  struct Case {
    std::string name;
    Prepare prepare;  // puts something at the program's path (or near it)
    std::vector<std::string> after_line_4;
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const fs::path&) {}, missing},
      {"only in a subfolder",
       [&](const fs::path& program) {
         fs::create_directories(program.parent_path() / "setup");
         pki_->sign(probe, ours, program.parent_path() / "setup" / "Quorvane_Setup.exe");
       },
       missing},
      {"a folder of that name", [](const fs::path& program) { fs::create_directories(program); },
       {line_5, signature_error + "it is not a file"}},
      {"unsigned", [&](const fs::path& program) { fs::copy_file(probe, program); },
       {line_5, signature_error + "the program is not signed"}},
      {"another publisher", signed_probe(other),
       {line_5, signature_error + "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\""}},
      {"our certificate carried along, another one signed", signed_probe(other, ours.certificate),
       {line_5, signature_error + "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\""}},
      {"untrusted CA", signed_probe(pki_->from_untrusted_root(publisher)),
       {line_5, signature_error + "the signer is not trusted: unable to get local issuer certificate"}},
      {"self-signed with our name", signed_probe(pki_->self_signed(publisher)),
       {line_5, signature_error + "the signer is not trusted: self-signed certificate"}},
      {"certificate not for code signing", signed_probe(pki_->server_only(publisher)),
       {line_5, signature_error + "the signer is not trusted: the certificate does not allow code signing"}},
      {"expired certificate", signed_probe(pki_->expired(publisher)),
       {line_5, signature_error + "the signer is not trusted: certificate has expired"}},
      {"altered after signing", damaged([](std::string& bytes) { bytes[bytes.size() / 4] ^= 0x01; }),
       {line_5, signature_error + "the program was altered after it was signed"}},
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

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = folder(c.name);
    const fs::path extracted = base / "extracted";
    c.prepare(extracted / "Quorvane_Setup.exe");
    const fs::path report = base / "report";
    ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

    const ChildRun run =
        run_in_child(base / "caller", [&] { quorvane::handoff::launch_setup_program(extracted); });

    std::vector<std::string> expected = {line_4(extracted)};
    expected.insert(expected.end(), c.after_line_4.begin(), c.after_line_4.end());
    EXPECT_EQ(run.output, lines(expected));
    EXPECT_EQ(run.status, status_returned);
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

  const ChildRun run = run_in_child(base / "caller", [&] { quorvane::handoff::launch_setup_program(extracted); });

  // Line 5 came before the updater ended, and the program wrote to the same output.
  EXPECT_EQ(run.output, lines({line_4(extracted), line_5, "probe: started"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(report),
            lines({"argc=1", "argv0=" + program.string(), "cwd=" + (base / "caller").string()}));
}

// Real signing certificates come from an intermediate CA, which the signature must carry.
TEST_F(LaunchTest, ChainsThroughAnIntermediateCarriedInTheSignature) {
  const TestPki::Identity signer = pki_->below_intermediate(publisher);
  struct Case {
    std::string name;
    fs::path carried;
    bool passes;
  };
  const std::vector<Case> cases = {{"intermediate carried", pki_->intermediate(), true},
                                   {"intermediate missing", {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = case_folder_ / (c.name + ".exe");
    pki_->sign(QUORVANE_PROBE, signer, program, c.carried);
    const platform::SignatureCheck check = platform::verify_code_signature(program, publisher);
    EXPECT_EQ(check.ok(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(check.failure(), platform::SignatureFailure::untrusted);
      EXPECT_EQ(check.detail(), "unable to get local issuer certificate");
    }
  }
}

// What runs is the file that was checked, even when another one takes its name in between.
TEST_F(LaunchTest, StartsTheCheckedFileNotOneSwappedInAfterwards) {
  const fs::path base = folder("swap");
  const fs::path program = base / "extracted" / "Quorvane_Setup.exe";
  pki_->sign(QUORVANE_PROBE, pki_->code_signing(publisher), program);
  const fs::path report = base / "report";
  ::setenv("QUORVANE_PROBE_REPORT", report.c_str(), 1);

  const ChildRun run = run_in_child(base / "caller", [&] {
    platform::SignatureCheck check = platform::verify_code_signature(program, publisher);
    if (!check) ::_exit(10);
    const fs::path swapped = base / "swapped";
    write_file(swapped, "#!/bin/sh\necho swapped > \"$QUORVANE_PROBE_REPORT\"\n", fs::perms(0755));
    fs::rename(swapped, program);
    if (!platform::start_program(check.program())) ::_exit(11);
    ::_exit(0);
  });

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "probe: started\n");
  EXPECT_EQ(read_file(report).substr(0, 7), "argc=1\n");
}

}  // namespace
