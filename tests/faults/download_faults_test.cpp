// The download stream, and the hand-off after it, when the outside world fails: the
// disk fills, the server resets the connection, the server crawls.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/handoff_lines.hpp"
#include "faults/outside.hpp"
#include "faults/resetting_server.hpp"
#include "support/handoff_run.hpp"
#include "net/download_run.hpp"
#include "support/child_run.hpp"
#include "support/file_checks.hpp"
#include "support/files.hpp"
#include "support/lines.hpp"
#include "support/local_server.hpp"
#include "support/scratch_folder.hpp"
#include "support/test_ca.hpp"
#include "zip/archive_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using namespace std::chrono_literals;
using quorvane::net::testing::DownloadRun;
using quorvane::net::testing::finished;
using quorvane::net::testing::progress;
using quorvane::net::testing::Sent;
using testsupport::build_zip;
using testsupport::deflate;
using testsupport::stored;

using testsupport::read_file;
using testsupport::open_in_this_process;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto give_up_at = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up_at) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Bytes that do not compress, so the archive is as large on the wire as on disk.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t state = 2463534242u;
  for (auto& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return out;
}

// The disk is full once a file reaches this size: RLIMIT_FSIZE in a child process,
// with SIGXFSZ ignored, makes every write past it fail with EFBIG, as a full disk
// fails with ENOSPC, and touches nothing else on the machine.
constexpr std::uint64_t space_left = 64 << 10;

TEST(DownloadFaults, TheDiskFills) {
  const auto& ca = testsupport::trusted_test_ca();
  const std::string payload(1 << 20, 'p');
  struct Case {
    std::string name;
    std::string archive;
    std::optional<std::uint64_t> archive_cut_at;  // none: the whole archive reaches the disk
    std::vector<std::string> handoff;  // "{1}", "{2}" stand for the progress lines
    std::map<std::string, std::uint64_t> extracted;  // file sizes
  };
  const std::vector<Case> cases = {
      // The writes past the limit fail and are ignored: progress and the end still
      // come, and the hand-off finds the directory missing from the short file.
      {"during the download", build_zip({{.name = "setup.bin", .data = noise(256 << 10), .method = stored}}),
       space_left,
       {"{1}", directory_unreadable("invalid Zip archive: Could not find central directory end")},
       {}},
      {"during the extraction", build_zip({{.name = "payload.bin", .data = payload, .method = deflate}}), std::nullopt,
       {"{1}", "{2}", extraction_failed("File too large (os error 27)")},
       {{"payload.bin", space_left}}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const auto [temp, zip, folder] = testsupport::handoff_places_in(scratch);

    ASSERT_EQ(testsupport::thread_count(), 1);
    const testsupport::ChildOutcome outcome = testsupport::run_in_child(
        temp.string(),
        [&] {
          ::signal(SIGXFSZ, SIG_IGN);
          rlimit limit{};
          ::getrlimit(RLIMIT_FSIZE, &limit);
          limit.rlim_cur = space_left;
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
          {
            testsupport::LocalServer server(ca.issue_server_certificate());
            server.routes().Get("/downloads/Quorvane_Setup.zip", [&](const httplib::Request&, httplib::Response& res) {
              res.set_content(c.archive, "application/zip");
            });
            server.start();
            DownloadRun run(server.origin() + "/downloads/Quorvane_Setup.zip", zip.string());
            if (!run.wait_idle() || !run.wait_finished()) std::_Exit(4);
            for (const Sent& sent : run.messages()) std::printf("stream: %s\n", sent.finished ? "finished" : sent.text.c_str());
          }
          testsupport::hand_off_as_the_updater(zip);
        },
        120s);
    ASSERT_TRUE(outcome.exited_cleanly()) << outcome.describe() << "\n" << outcome.output;

    std::vector<std::string> stream, handoff;
    for (const auto& line : testsupport::lines_of(outcome.output)) {
      if (line.starts_with("stream: "))
        stream.push_back(line.substr(8));
      else
        handoff.push_back(line);
    }
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream.back(), "finished");
    EXPECT_EQ(stream[stream.size() - 2], "100.0");

    EXPECT_EQ(read_file(zip), c.archive.substr(0, c.archive_cut_at.value_or(c.archive.size())));

    std::vector<std::string> expected;
    for (const auto& line : c.handoff)
      expected.push_back(line == "{1}" ? archive_found(zip) : line == "{2}" ? archive_opened : line);
    EXPECT_EQ(handoff, expected);

    std::map<std::string, std::uint64_t> extracted;
    for (const auto& item : fs::recursive_directory_iterator(folder))
      extracted[fs::relative(item.path(), folder).string()] = item.file_size();
    EXPECT_EQ(extracted, c.extracted);
    EXPECT_EQ(paths_outside(scratch.path(), folder), (std::set<std::string>{"tmp", "tmp/Quorvane_Update.log", "tmp/Quorvane_Update.zip"}));
  }
}

// A reset is an error in the body; the stream reads on to the body's end and then
// ends as usual, with what arrived in the file.
TEST(DownloadFaults, TheServerResetsTheConnection) {
  const auto& ca = testsupport::trusted_test_ca();
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1000\r\n\r\n";
  const std::string part = noise(300);

  struct Case {
    std::string name;
    std::string response;
    std::optional<std::string> file;  // none: no file is made
    std::vector<Sent> messages;
    std::string cause;  // what the update log is told
  };
  const std::vector<Case> cases = {
      {"before the response head", "", std::nullopt, {},
       "Download failed: connection: the connection broke before an answer"},
      {"after the head", head, "", {finished()}, "Download ended short: HTTP status 200, 0 of 1000 bytes received"},
      {"in the middle of the body", head + part, part, {progress("30.0"), finished()},
       "Download ended short: HTTP status 200, 300 of 1000 bytes received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchFolder scratch;
    const fs::path archive = scratch / "Quorvane_Update.zip";
    // Waits until the stream has written what was sent, or for a while when nothing is.
    const auto taken = [&] {
      if (!c.file) return;
      wait_until([&] {
        std::error_code error;
        return fs::file_size(archive, error) >= c.file->size() && !error;
      });
    };
    std::optional<DownloadRun> run;
    {
      ResettingServer server(ca.issue_server_certificate(), c.response, taken);
      run.emplace(server.origin() + "/downloads/Quorvane_Setup.zip", archive.string());
    }
    ASSERT_TRUE(run->wait_idle());
    ASSERT_TRUE(run->wait_messages(c.messages.size()));
    std::this_thread::sleep_for(50ms);  // give a stray message time to reach the consumer
    EXPECT_EQ(run->messages(), c.messages);
    ASSERT_EQ(run->causes().size(), 1u);
    EXPECT_EQ(run->causes()[0].words, c.cause);
    // libcurl's words name the reset.
    EXPECT_NE(run->causes()[0].library_text.find("reset"), std::string::npos) << run->causes()[0].library_text;
    EXPECT_EQ(fs::exists(archive), c.file.has_value());
    if (c.file) {
      EXPECT_EQ(read_file(archive), *c.file);
    }
    EXPECT_FALSE(open_in_this_process(archive));
    EXPECT_EQ(paths_outside(scratch.path(), archive), std::set<std::string>{});
  }
}

// A server that sends one byte a second: every byte is a piece of its own and is
// reported; there is no time-out that gives up on it, and dropping the stream in
// the middle stops it at once.
class SlowServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get(R"(/slow/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::size_t length = std::stoul(req.matches[1]);
      res.set_content_provider(length, "application/zip",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 const char byte = body_byte(offset);
                                 if (!sink.write(&byte, 1)) return false;
                                 return !server_.wait_until_stopping(1s);
                               });
    });
    server_.start();
  }

  static char body_byte(std::size_t offset) { return static_cast<char>('a' + offset % 26); }

  testsupport::LocalServer server_{testsupport::trusted_test_ca().issue_server_certificate()};
  testsupport::ScratchFolder scratch_;
  const fs::path archive_ = scratch_ / "Quorvane_Update.zip";
};

TEST_F(SlowServer, EveryByteIsReportedToTheEnd) {
  DownloadRun run(server_.origin() + "/slow/3", archive_.string());
  ASSERT_TRUE(run.wait_finished());
  EXPECT_EQ(run.messages(), (std::vector<Sent>{progress("33.3"), progress("66.7"), progress("100.0"), finished()}));
  EXPECT_EQ(read_file(archive_), "abc");
}

TEST_F(SlowServer, DroppingTheStreamMidwayStopsIt) {
  DownloadRun run(server_.origin() + "/slow/1000", archive_.string());
  ASSERT_TRUE(run.wait_messages(3));
  ASSERT_TRUE(run.drop()) << "the stream did not return after the drop";
  std::this_thread::sleep_for(100ms);  // what was sent before the drop reaches the consumer
  const std::vector<Sent> at_drop = run.messages();

  std::vector<Sent> per_byte;
  for (std::size_t i = 1; i <= at_drop.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(i) / 10.0);
    per_byte.push_back(progress(text));
  }
  EXPECT_EQ(at_drop, per_byte);

  // The file holds each reported byte, and perhaps the one whose report the drop cut off.
  const std::string written = read_file(archive_);
  EXPECT_TRUE(written.size() == at_drop.size() || written.size() == at_drop.size() + 1) << written.size();
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], body_byte(i)) << i;
  EXPECT_FALSE(open_in_this_process(archive_));

  std::this_thread::sleep_for(2500ms);  // two more bytes' time
  EXPECT_EQ(run.messages(), at_drop) << "a message after the stream was dropped";
  EXPECT_EQ(read_file(archive_), written);
}

}  // namespace
