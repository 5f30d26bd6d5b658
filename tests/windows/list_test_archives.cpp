// Prints the archives that sign-test-archives.sh must make, one a line, from the
// tables the tests hold them against:
//   <file name> <contents> <signer> <stamp> <change> <release> <clock>
// <release>: unnamed, this_system or other_system; <clock>: now or 2020 (signed with
// the clock stopped at 2020-06-01). Given "programs", the programs of the table of
// timestamp cases that sign-test-programs.sh must make:
//   <file stem> <signer> <stamp>
// A program of the build machine, like the scripts that read it.
#include <iostream>
#include <string_view>
#include <vector>

#include "archive_signature/cases.hpp"
#include "archive_signature/timestamp_cases.hpp"

namespace {

using namespace testsupport;

const char* word(Contents contents) {
  switch (contents) {
    case Contents::publishers: return "publishers";
    case Contents::pinned: return "pinned";
  }
  return "?";
}

const char* word(Signer signer) {
  switch (signer) {
    case Signer::none: return "none";
    case Signer::publisher: return "publisher";
    case Signer::publisher_ecdsa: return "publisher_ecdsa";
    case Signer::other_publisher: return "other_publisher";
    case Signer::expired_since: return "expired_since";
    case Signer::below_tls_ca: return "below_tls_ca";
    case Signer::untrusted_root: return "untrusted_root";
    case Signer::server_only: return "server_only";
    case Signer::pinned: return "pinned";
    case Signer::not_yet_valid: return "not_yet_valid";
    case Signer::lifetime_expired_since: return "lifetime_expired_since";
  }
  return "?";
}

const char* word(Stamp stamp) {
  switch (stamp) {
    case Stamp::none: return "none";
    case Stamp::trusted: return "trusted";
    case Stamp::other_imprint: return "other_imprint";
    case Stamp::no_usage: return "no_usage";
    case Stamp::untrusted: return "untrusted";
    case Stamp::issued_yesterday: return "issued_yesterday";
    case Stamp::below_tls_ca: return "below_tls_ca";
    case Stamp::below_tls_ca_issued_yesterday: return "below_tls_ca_issued_yesterday";
    case Stamp::ahead: return "ahead";
    case Stamp::sha1_signature: return "sha1_signature";
    case Stamp::sha1_imprint: return "sha1_imprint";
    case Stamp::pinned_authority: return "pinned_authority";
  }
  return "?";
}

const char* word(Change change) {
  switch (change) {
    case Change::none: return "none";
    case Change::byte_changed: return "byte_changed";
    case Change::entry_added: return "entry_added";
    case Change::cut_short: return "cut_short";
    case Change::data_after: return "data_after";
    case Change::not_base64: return "not_base64";
  }
  return "?";
}

const char* word(Release release) {
  switch (release) {
    case Release::unnamed: return "unnamed";
    case Release::this_system: return "this_system";
    case Release::other_system: return "other_system";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  // The system's texts do not make an archive or a program.
  if (argc == 2 && std::string_view(argv[1]) == "programs") {
    for (const TimestampCase& c : timestamp_cases({}))
      std::cout << c.file << ' ' << word(c.signer) << ' ' << word(c.stamp) << '\n';
    return 0;
  }
  std::vector<ArchiveCase> cases = archive_cases({});
  for (const ArchiveCase& c : timestamp_archive_cases({})) cases.push_back(c);
  for (const ArchiveCase& c : pinned_key_cases()) cases.push_back(c);
  for (const ArchiveCase& c : oldest_release_cases()) cases.push_back(c);
  for (const ArchiveCase& c : cases)
    std::cout << c.archive << ' ' << word(c.contents) << ' ' << word(c.signer) << ' ' << word(c.stamp) << ' '
              << word(c.change) << ' ' << word(c.release) << ' ' << (c.signed_in_2020 ? "2020" : "now") << '\n';
}
