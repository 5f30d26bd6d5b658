// The application's state machine: every message from the states that matter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/installer_app.hpp"
#include "handoff/quoted.hpp"
#include "support/environment.hpp"

namespace {

using namespace quorvane;

// Diagnostic form: the variant's name, then for the two that carry text the text
// quoted and escaped in parentheses, e.g. DownloadProgress("37.5").
std::string diagnostic_text(const Message& message) {
  struct Visitor {
    std::string operator()(const StartDBDownload&) const { return "StartDBDownload"; }
    std::string operator()(const DownloadProgress& m) const { return "DownloadProgress(" + handoff::quoted_text(m.text) + ")"; }
    std::string operator()(const LatestVersionFetched& m) const {
      return "LatestVersionFetched(" + handoff::quoted_text(m.text) + ")";
    }
    std::string operator()(const DBDownloadFinished&) const { return "DBDownloadFinished"; }
  };
  return std::visit(Visitor{}, message);
}

// Points the per-user temporary folder at a fixed place for the test's duration.
struct ScopedTmpdir : testsupport::ScopedEnvironment {
  explicit ScopedTmpdir(const char* value) { set("TMPDIR", value); }
};

InstallerApp state(std::string progress, std::string version, std::string zip, bool downloading) {
  return InstallerApp{std::move(progress), std::move(version), std::move(zip), downloading, std::nullopt};
}

void expect_state(const InstallerApp& actual, const InstallerApp& expected) {
  EXPECT_EQ(actual.progress, expected.progress);
  EXPECT_EQ(actual.version_text, expected.version_text);
  EXPECT_EQ(actual.zip_path, expected.zip_path);
  EXPECT_EQ(actual.is_downloading, expected.is_downloading);
}

TEST(InstallerApp, InitialStateAndTasks) {
  auto [initial, tasks] = init();
  expect_state(initial, state("0.0", "Checking...", "", false));
  ASSERT_EQ(tasks.actions().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Task::Perform>(tasks.actions()[0])) << "the version check comes first";
  const auto* window_action = std::get_if<toolkit::WindowAction>(&tasks.actions()[1]);
  ASSERT_NE(window_action, nullptr);
  EXPECT_EQ(*window_action, toolkit::WindowAction::maximize);
}

TEST(InstallerApp, UpdateAppliesEachMessageToWhateverStateItFinds) {
  ScopedTmpdir tmp("/var/tmp/qv-app-test");
  const std::string archive = "/var/tmp/qv-app-test/Quorvane_Update.zip";
  struct Case {
    const char* name;
    InstallerApp before;
    Message message;
    InstallerApp after;
  };
  const Case cases[] = {
      {"start from idle keeps progress and version", state("0.0", "Checking...", "", false), StartDBDownload{},
       state("0.0", "Checking...", archive, true)},
      {"second start during a download recomputes the same path", state("12.5", "2.4.1", archive, true),
       StartDBDownload{}, state("12.5", "2.4.1", archive, true)},
      {"start after a failed hand-off shows the old percentage", state("100.0", "2.4.1", archive, false),
       StartDBDownload{}, state("100.0", "2.4.1", archive, true)},
      {"progress replaces the text unchecked", state("0.0", "v", archive, true), DownloadProgress{"not a number"},
       state("not a number", "v", archive, true)},
      {"version during a download leaves the download alone", state("40.0", "Checking...", archive, true),
       LatestVersionFetched{"2.4.1"}, state("40.0", "2.4.1", archive, true)},
      {"empty version is stored as it is", state("0.0", "Checking...", "", false), LatestVersionFetched{""},
       state("0.0", "", "", false)},
      {"finished clears the flag and keeps the texts", state("100.0", "2.4.1", "/nonexistent/qv/none.zip", true),
       DBDownloadFinished{}, state("100.0", "2.4.1", "/nonexistent/qv/none.zip", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerApp s = c.before;
    Task next = update(s, c.message);
    EXPECT_TRUE(next.empty());
    expect_state(s, c.after);
  }
}

// The record is kept beside the version text, which stays the text of the check; an
// error text brings no record, and leaves none from before.
TEST(InstallerApp, KeepsTheRecordItReadBesideTheVersionText) {
  const net::VersionRecord record{"2.1.0", base::ArchiveIdentity{1234, std::string(64, 'a')}};
  InstallerApp s;
  update(s, LatestVersionFetched{"2.1.0", record});
  EXPECT_EQ(s.version_text, "2.1.0");
  ASSERT_TRUE(s.announced_release.has_value());
  EXPECT_EQ(s.announced_release->latest_version, "2.1.0");
  EXPECT_EQ(s.announced_release->archive, record.archive);
  update(s, LatestVersionFetched{"Server Error"});
  EXPECT_EQ(s.version_text, "Server Error");
  EXPECT_FALSE(s.announced_release.has_value());
}

TEST(InstallerApp, ArchivePathJoinsTheTemporaryFolderWithOneSeparator) {
  for (const char* folder : {"/var/tmp/qv-a", "/var/tmp/qv-a/"}) {
    SCOPED_TRACE(folder);
    ScopedTmpdir tmp(folder);
    InstallerApp s;
    update(s, StartDBDownload{});
    EXPECT_EQ(s.zip_path, "/var/tmp/qv-a/Quorvane_Update.zip");
  }
}

TEST(InstallerApp, ArchivePathWithBytesThatFormNoCharacterBecomesReplacementCharacter) {
  ScopedTmpdir tmp("/var/tmp/qv-\xff-x");
  InstallerApp s;
  update(s, StartDBDownload{});
  EXPECT_EQ(s.zip_path, "/var/tmp/qv-\xEF\xBF\xBD-x/Quorvane_Update.zip");
}

TEST(InstallerApp, DownloadSubscriptionFollowsTheFlag) {
  InstallerApp idle;
  EXPECT_TRUE(subscription(idle).empty());

  InstallerApp downloading = state("0.0", "Checking...", "/tmp/x/Quorvane_Update.zip", true);
  auto first = subscription(downloading);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].buffer, 100u);
  downloading.zip_path = "/elsewhere/Quorvane_Update.zip";
  auto second = subscription(downloading);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].identity, second[0].identity) << "one identity, whatever the path";
  EXPECT_EQ(setup_archive_url(), "https://updates.test.invalid/downloads/Quorvane_Setup.zip");
}

// The hand-off finds no archive and returns; the button then starts a fresh download.
TEST(InstallerApp, SecondDownloadAfterAFailedHandOff) {
  ScopedTmpdir tmp("/var/tmp/qv-app-test-no-such-folder");
  InstallerApp s;
  update(s, StartDBDownload{});
  ASSERT_EQ(subscription(s).size(), 1u);
  update(s, DownloadProgress{"100.0"});
  update(s, DBDownloadFinished{});
  expect_state(s, state("100.0", "Checking...", "/var/tmp/qv-app-test-no-such-folder/Quorvane_Update.zip", false));
  EXPECT_TRUE(subscription(s).empty()) << "the first stream ends";

  update(s, StartDBDownload{});
  EXPECT_TRUE(s.is_downloading);
  const auto again = subscription(s);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].identity, download_subscription_identity);
}

TEST(InstallerApp, FailureLogLineQuotesLibcurlsWords) {
  EXPECT_EQ(failure_log_line({"Download stopped: HTTP status 200, 1 of 2 bytes received", 0, ""}),
            "Download stopped: HTTP status 200, 1 of 2 bytes received");
  EXPECT_EQ(failure_log_line({"Version check failed: redirects: more than 9 in a row", 47,
                              "Maximum (9) redirects followed to \"x\"\n"}),
            "Version check failed: redirects: more than 9 in a row; libcurl error 47: "
            "\"Maximum (9) redirects followed to \\\"x\\\"\\n\"");
}

TEST(InstallerApp, TitleAndThemeNeverChange) {
  for (const auto& s : {InstallerApp{}, state("50.0", "x", "/p", true)}) {
    EXPECT_EQ(title(s), "Quorvane");
    EXPECT_EQ(theme(s), toolkit::Theme::dark());
  }
}

TEST(Message, DiagnosticForm) {
  struct Case {
    Message message;
    const char* expected;
  };
  const Case cases[] = {
      {StartDBDownload{}, "StartDBDownload"},
      {DownloadProgress{"37.5"}, "DownloadProgress(\"37.5\")"},
      {LatestVersionFetched{"say \"hi\"\n"}, "LatestVersionFetched(\"say \\\"hi\\\"\\n\")"},
      {DBDownloadFinished{}, "DBDownloadFinished"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostic_text(c.message), c.expected);
}

}  // namespace
