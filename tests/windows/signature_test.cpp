// The Authenticode check and the start of the verified program, with programs signed
// at test time by osslsigncode (sign-test-programs.sh) under a test CA that the test
// adds to the current user's root store.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/signature/code_signature.hpp"
#include "platform/error_text.hpp"
#include "platform/process_start.hpp"
#include "platform/temp_folder.hpp"
#include "platform/win32/owner.hpp"
#include "platform/win32/utf16.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"
#include "support/lines.hpp"
#include "support/signature_checks.hpp"
#include "support/win32/user_roots.hpp"
#include "archive_signature/timestamp_cases.hpp"
#include "handoff/signature_problem.hpp"
#include "launch/refused_programs.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::why;
using testsupport::path_from_environment;
using platform::SignatureFailure;

constexpr const char* publisher = "Quorvane Test Publisher";

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file offset of the PE32+ security directory entry (offset, size).
std::size_t security_directory_entry(const std::vector<std::uint8_t>& b) { return u32(b, 0x3C) + 24 + 112 + 4 * 8; }

class Signature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signed_programs = path_from_environment("QUORVANE_SIGNED_PROGRAMS");
    ASSERT_FALSE(signed_programs.empty()) << "QUORVANE_SIGNED_PROGRAMS is not set";
    for (const char* name : {"ca.der", "second-ca.der"})
      ASSERT_TRUE(testsupport::add_file_to_user_roots(signed_programs / name)) << name;

    work = platform::temp_folder().value() / L"quorvane-signature-test";
    fs::remove_all(work);
    fs::create_directories(work / "Quorvane_Setup.exe");  // a folder by the setup program's name
    const auto good = read_all(signed_programs / "good.exe");

    // Altered after signing: one byte of the DOS stub's text, which the signature covers.
    auto altered = good;
    altered[0x4E] ^= 0x20;
    write_all(work / "altered.exe", altered);

    // Bytes appended to the signature inside the certificate table, with the table's
    // and the entry's lengths grown to cover them: Windows by default still accepts this.
    auto padded = good;
    const std::size_t entry = security_directory_entry(padded);
    const std::uint32_t table = u32(padded, entry), size = u32(padded, entry + 4);
    ASSERT_EQ(table + size, padded.size()) << "the certificate table is expected at the end of the file";
    padded.insert(padded.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    put_u32(padded, entry + 4, size + 8);
    put_u32(padded, table, u32(padded, table) + 8);
    write_all(work / "padded.exe", padded);
  }

  static inline fs::path signed_programs;
  static inline fs::path work;
};

TEST_F(Signature, OnlyOurPublishersIntactSignaturePasses) {
  const testsupport::ChainWords chain_words = {.expired = "the certificate has expired (CERT_E_EXPIRED)",
                                               .no_issuer = "no chain to a trusted root can be built (CERT_E_CHAINING)",
                                               .self_signed = "the root is not trusted (CERT_E_UNTRUSTEDROOT)"};
  struct Case {
    std::string name;
    fs::path program;
    std::string refused;  // empty: it passes
  };
  // What only this system is shown, or refuses in its own way.
  std::vector<Case> cases = {
      {"good", signed_programs / "good.exe", ""},
      {"good, with a timestamp", signed_programs / "timestamped.exe", ""},
      {"our name from another trusted CA, nothing pinned", signed_programs / "elsewhere.exe", ""},
      {"data after the signature", work / "padded.exe",
       "the signature is damaged: the certificate table holds data after the signature"},
      {"our name from a root nobody trusts, the root carried along", signed_programs / "untrusted-root.exe",
       "the signer is not trusted: the root is not trusted (CERT_E_UNTRUSTEDROOT)"},
  };
  // What this test changed after signing is in its own folder.
  for (const auto& shared : testsupport::refused_programs(chain_words)) {
    const fs::path changed = work / shared.program;
    cases.push_back({shared.name, fs::exists(changed) ? changed : signed_programs / shared.program, shared.refused});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = platform::verify_code_signature(c.program, {publisher});
    if (c.refused.empty()) {
      EXPECT_TRUE(check.ok()) << why(check);
      continue;
    }
    ASSERT_FALSE(check.ok()) << c.program;
    EXPECT_EQ(quorvane::handoff::program_signature_text(check.error(), publisher), c.refused);
  }
}

// A pin on a key of the publisher's chain admits that chain only; the pins are those
// the release tool printed for it.
TEST_F(Signature, PinnedKeysAdmitOnlyThePublishersChain) {
  const auto pin = [](const char* name) {
    std::ifstream in(signed_programs / name);
    std::string text;
    std::getline(in, text);
    return text;
  };
  const std::string root_pin = pin("root.pin"), signer_pin = pin("signer.pin");
  ASSERT_EQ(root_pin.size(), 64u);
  ASSERT_EQ(signer_pin.size(), 64u);
  for (const auto& c : testsupport::pinned_programs()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> keys;
    for (const auto key : c.pins) keys.push_back(key == testsupport::PinnedKey::root ? root_pin : signer_pin);
    const auto check = platform::verify_code_signature(signed_programs / c.program, {publisher, keys});
    if (c.refused.empty()) {
      EXPECT_TRUE(check.ok()) << why(check);
      continue;
    }
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(quorvane::handoff::program_signature_text(check.error(), publisher), c.refused);
  }
}

// A program signed while its certificate was valid and timestamped then, checked now
// that the certificate has expired: the chain is judged at the timestamp's time (the
// same program without its timestamp, expired-since.exe, is refused above).
TEST_F(Signature, TimestampKeepsAnExpiredCertificatesSignatureValid) {
  const auto check = platform::verify_code_signature(signed_programs / "expired-since-stamped.exe", {publisher});
  testsupport::expect_outcome(check, std::nullopt, "");
}

// The one table of timestamp cases, through the Authenticode check: a timestamp
// moves the judgement back only to a time its authority could vouch for.
TEST_F(Signature, TimestampsCountOnlyForATimeTheirAuthorityCouldVouchFor) {
  std::ifstream pin_file(signed_programs / "authority.pin");
  std::string trusted_pin;
  std::getline(pin_file, trusted_pin);
  ASSERT_EQ(trusted_pin.size(), 64u);
  const std::string another_pin(64, 'f');
  const std::string outside = std::string("the certificate has expired (CERT_E_EXPIRED)");
  for (const auto& c : testsupport::timestamp_cases({outside, outside})) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> pins;
    if (c.pins == testsupport::AuthorityPins::trusted) pins = {trusted_pin};
    if (c.pins == testsupport::AuthorityPins::another) pins = {another_pin};
    const auto check = platform::verify_code_signature(signed_programs / (c.file + ".exe"), {publisher, {}, pins});
    const auto failure = c.refused.empty()      ? std::nullopt
                         : c.timestamp_refused ? std::optional(SignatureFailure::untrusted_timestamp)
                                               : std::optional(SignatureFailure::untrusted);
    testsupport::expect_outcome(check, failure, c.refused);
  }
}

TEST_F(Signature, MissingProgramIsUnreadableWithTheSystemText) {
  const auto check = platform::verify_code_signature(work / "missing.exe", {publisher});
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().kind, SignatureFailure::unreadable);
  EXPECT_EQ(check.error().detail, platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(Signature, VerifiedProgramCannotBeChangedWhileHeld) {
  const fs::path program = work / "held.exe";
  fs::copy_file(signed_programs / "good.exe", program, fs::copy_options::overwrite_existing);
  {
    const auto check = platform::verify_code_signature(program, {publisher});
    ASSERT_TRUE(check.ok()) << why(check);
    const platform::FileHandle writer(reinterpret_cast<std::intptr_t>(
        CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr)));
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(program.c_str()));
  }
  // Released with the check.
  EXPECT_TRUE(DeleteFileW(program.c_str())) << platform::last_error_text();
}

TEST_F(Signature, StartedProgramGetsOnlyItsQuotedPathAndOurFolder) {
  const fs::path folder = work / L"start folder \u00FC";
  fs::create_directories(folder);
  const fs::path program = folder / "Quorvane_Setup.exe";
  fs::copy_file(signed_programs / "good.exe", program, fs::copy_options::overwrite_existing);
  const fs::path report = work / "report.txt";
  fs::remove(report);
  // The environment is inherited: this is how the program learns where to report.
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report.c_str()));

  // A file this process holds with an inheritable handle, as a library might: the
  // setup program must get the standard handles only.
  const fs::path held = work / "held.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const platform::FileHandle held_handle(reinterpret_cast<std::intptr_t>(
      CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  ASSERT_TRUE(held_handle.is_open());
  const std::wstring handle_number = std::to_wstring(static_cast<std::uintptr_t>(held_handle.native()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVANE_PROBE_HANDLE", handle_number.c_str()));

  const auto check = platform::verify_code_signature(program, {publisher});
  ASSERT_TRUE(check.ok()) << why(check);
  const auto started = platform::start_program(check.value());
  ASSERT_TRUE(started) << started.error().text();

  std::vector<std::string> started_as = testsupport::lines_of(testsupport::read_file_once_there(report));
  started_as.resize(3);  // its command line, its current folder, the held file
  const std::string& command_line = started_as[0];
  const std::string& current_folder = started_as[1];
  EXPECT_EQ(command_line, "\"" + platform::path_to_utf8_lossy(program) + "\"");
  EXPECT_EQ(fs::path(platform::win32::utf8_to_utf16(current_folder)), fs::current_path());
  EXPECT_EQ(started_as[2], "handle: none");

  // Started the plain way, inheriting every inheritable handle, the probe does see
  // the file: the line above would show a leak.
  fs::remove(report);
  std::wstring plain_command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), plain_command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process));
  const platform::win32::KernelObject thread(process.hThread), started_process(process.hProcess);
  started_as = testsupport::lines_of(testsupport::read_file_once_there(report));
  started_as.resize(3);
  EXPECT_NE(started_as[2], "handle: none");
  EXPECT_NE(started_as[2].find("held.txt"), std::string::npos) << started_as[2];

  SetEnvironmentVariableW(L"QUORVANE_PROBE_HANDLE", nullptr);
}

}  // namespace
