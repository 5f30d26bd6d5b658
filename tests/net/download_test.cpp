// The download stream against real HTTPS servers on 127.0.0.1.
#include "net/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "net/download_run.hpp"
#include "net/https_servers.hpp"
#include "platform/error_text.hpp"
#include "platform/sha256.hpp"
#include "support/certificate_checks.hpp"
#include "support/file_checks.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/scratch_folder.hpp"
#include "support/test_ca.hpp"

namespace quorvane::net {
namespace {

using namespace std::chrono_literals;
using testing::DownloadRun;
using testing::finished;
using testing::progress;
using testing::Sent;
using testsupport::LocalServer;
namespace fs = std::filesystem;

// A body sent piece by piece; each piece only after the stream has reported the one
// before, so the client cannot receive two pieces as one.
struct ScriptedBody {
  enum class Length { declared, none, more_than_sent, twice_sent };
  int status = 200;
  std::vector<std::string> pieces;
  Length length = Length::declared;
};

const std::string five_hundred_bytes = [] {
  std::string bytes(500, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}();

const std::map<std::string, ScriptedBody>& scripts() {
  static const std::map<std::string, ScriptedBody> all = {
      {"three-pieces",
       {200, {five_hundred_bytes.substr(0, 200), five_hundred_bytes.substr(200, 200), five_hundred_bytes.substr(400)}}},
      {"no-length", {200, {"PK", "\x03\x04", "rest"}, ScriptedBody::Length::none}},
      {"empty", {200, {}}},
      {"broken-off", {200, {five_hundred_bytes.substr(0, 200)}, ScriptedBody::Length::more_than_sent}},
      {"not-found", {404, {"<html><body>Not Found</body></html>"}}},
      {"half", {200, {five_hundred_bytes.substr(0, 250)}, ScriptedBody::Length::twice_sent}},
  };
  return all;
}

constexpr std::size_t large_size = 4 << 20;
constexpr std::size_t stall_declared = 1000;
constexpr std::size_t stall_sent = 100;

using testsupport::read_file;
using testsupport::open_in_this_process;

// The file's size once it has stopped growing for a while.
std::uintmax_t settled_size(const fs::path& path) {
  std::uintmax_t last = 0;
  int unchanged = 0;
  for (int i = 0; i < 200 && unchanged < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) continue;
    unchanged = (size == last && size > 0) ? unchanged + 1 : 0;
    last = size;
  }
  return last;
}

class Download : public testing::HttpsServers<Download> {
 public:
  static constexpr testing::RefusedAnswer refused_answer{"/archive.zip", "PK", "application/zip"};

  static void add_routes(httplib::Server& routes) {
    routes.Get(R"(/scripted/([a-z-]+))", [](const httplib::Request& req, httplib::Response& res) {
      const ScriptedBody& script = scripts().at(req.matches[1]);
      res.status = script.status;
      const std::size_t sent = std::accumulate(script.pieces.begin(), script.pieces.end(), std::size_t{0},
                                               [](std::size_t n, const std::string& p) { return n + p.size(); });
      auto send_pieces = [&script](httplib::DataSink& sink) {
        for (std::size_t i = 0; i < script.pieces.size(); ++i) {
          sink.write(script.pieces[i].data(), script.pieces[i].size());
          if (auto* run = current_run_.load()) run->wait_messages(i + 1, 10s);
        }
      };
      if (script.length == ScriptedBody::Length::none) {
        res.set_chunked_content_provider("application/zip", [send_pieces](std::size_t, httplib::DataSink& sink) {
          send_pieces(sink);
          sink.done();
          return true;
        });
      } else if (sent == 0) {
        res.set_content("", "application/zip");
      } else {
        const bool cut = script.length == ScriptedBody::Length::more_than_sent ||
                         script.length == ScriptedBody::Length::twice_sent;
        const std::size_t declared = script.length == ScriptedBody::Length::more_than_sent ? sent + 300
                                     : script.length == ScriptedBody::Length::twice_sent   ? 2 * sent
                                                                                           : sent;
        res.set_content_provider(declared, "application/zip",
                                 [send_pieces, cut](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   send_pieces(sink);
                                   return !cut;  // false closes the connection short of the declared length
                                 });
      }
    });
    routes.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(large_size, "application/zip",
                               [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string block(64 << 10, 'z');
                                 return sink.write(block.data(), std::min(length, block.size()));
                               });
    });
    routes.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(stall_declared, "application/zip",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(std::string(stall_sent, 's').data(), stall_sent);
                                 server_->wait_until_stopping(60s);
                                 return false;
                               });
    });
    routes.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/scripted/three-pieces");
    });
    routes.Get("/to-plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_->origin() + "/archive.zip");
    });
  }

 protected:
  void TearDown() override { current_run_ = nullptr; }

  testsupport::ScratchFolder folder_;
  const fs::path archive_ = folder_ / "Quorvane_Update.zip";

  static std::atomic<DownloadRun*> current_run_;
};

std::atomic<DownloadRun*> Download::current_run_ = nullptr;

TEST_F(Download, WritesTheBodyAndReportsEveryChunk) {
  struct Case {
    std::string name;
    std::string route;
    bool file_existed;
    std::vector<Sent> messages;
    std::string file;
  };
  const auto three_pieces = std::vector<Sent>{progress("40.0"), progress("80.0"), progress("100.0"), finished()};
  const Case cases[] = {
      {"declared length in three chunks", "scripted/three-pieces", false, three_pieces, five_hundred_bytes},
      {"an existing file is emptied", "scripted/three-pieces", true, three_pieces, five_hundred_bytes},
      {"length from the answer after a redirect", "moved", false, three_pieces, five_hundred_bytes},
      {"no declared length", "scripted/no-length", false, {progress("inf"), progress("inf"), progress("inf"), finished()},
       "PK\x03\x04rest"},
      {"empty body", "scripted/empty", false, {finished()}, ""},
      {"transfer broken off", "scripted/broken-off", false, {progress("40.0"), finished()}, five_hundred_bytes.substr(0, 200)},
      {"error status stored like any answer", "scripted/not-found", false, {progress("100.0"), finished()},
       "<html><body>Not Found</body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(archive_);
    if (c.file_existed) std::ofstream(archive_, std::ios::binary) << std::string(2000, 'o');
    DownloadRun run(server_->origin() + "/" + c.route, archive_.string());
    current_run_ = &run;
    ASSERT_TRUE(run.wait_idle());
    ASSERT_TRUE(run.wait_messages(c.messages.size()));
    EXPECT_EQ(run.messages(), c.messages);
    ASSERT_TRUE(fs::exists(archive_));
    EXPECT_EQ(read_file(archive_), c.file);
    // The digest taken on the way is that of the file as it stands.
    platform::Sha256 digest;
    digest.add(c.file.data(), c.file.size());
    EXPECT_EQ(run.written(), (base::ArchiveIdentity{c.file.size(), digest.finish()}));
    EXPECT_FALSE(open_in_this_process(archive_)) << "closed before the stream went idle";
    current_run_ = nullptr;
  }
}

// A response larger than the largest archive is cut off where it would cross the
// limit; nothing past it is written, and the stream ends as for a broken transfer,
// leaving the file to the hand-off, which refuses it.
TEST_F(Download, NothingPastTheLargestArchiveIsWritten) {
  struct Case {
    std::string name;
    std::string route;
    std::uint64_t largest;
    std::vector<Sent> messages;
    std::string file;
  };
  const Case cases[] = {
      {"declares exactly the limit", "scripted/three-pieces", 500,
       {progress("40.0"), progress("80.0"), progress("100.0"), finished()}, five_hundred_bytes},
      {"declares a byte more: nothing written", "large", large_size - 1, {finished()}, ""},
      {"grows past it without declaring a length", "scripted/no-length", 5,
       {progress("inf"), progress("inf"), finished()}, "PK\x03\x04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover that was there before is gone either way.
    std::ofstream(archive_, std::ios::binary) << std::string(2000, 'o');
    DownloadRun run(server_->origin() + "/" + c.route, archive_.string(), 100, true, c.largest);
    current_run_ = &run;
    ASSERT_TRUE(run.wait_idle());
    ASSERT_TRUE(run.wait_messages(c.messages.size()));
    std::this_thread::sleep_for(50ms);  // give a stray message time to reach the consumer
    EXPECT_EQ(run.messages(), c.messages);
    EXPECT_EQ(read_file(archive_), c.file);
    current_run_ = nullptr;
  }
}

TEST_F(Download, SendsNothingAndTouchesNoFileWithoutAResponse) {
  struct Case {
    std::string name;
    std::string url;
    fs::path path;
  };
  const Case cases[] = {
      {"nothing listening", "https://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/a.zip", archive_},
      {"untrusted certificate", untrusted_->origin() + "/archive.zip", archive_},
      {"redirect to plain HTTP", server_->origin() + "/to-plain", archive_},
      {"URL that is no URL", "::not a url::", archive_},
      {"file cannot be created", server_->origin() + "/scripted/three-pieces", folder_ / "missing" / "a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRun run(c.url, c.path.string());
    ASSERT_TRUE(run.wait_idle());
    std::this_thread::sleep_for(50ms);  // give a stray message time to reach the consumer
    EXPECT_EQ(run.messages(), std::vector<Sent>{});
    EXPECT_FALSE(fs::exists(c.path));
  }
}

// What the update log is told of each download that did not bring the whole archive:
// the stage it failed at, or the bytes it received against those announced.
TEST_F(Download, TellsWhyItFailedOrEndedShort) {
  struct Case {
    std::string name;
    std::string url;
    fs::path path;
    std::optional<std::uint64_t> largest;
    std::string cause;
    bool libcurl;  // libcurl saw the failure, and its words come along
  };
#ifdef _WIN32
  const std::string no_folder = platform::system_error_text(ERROR_PATH_NOT_FOUND);
#else
  const std::string no_folder = platform::system_error_text(ENOENT);
#endif
  const std::string origin = server_->origin() + "/";
  const Case cases[] = {
      {"the whole archive", origin + "scripted/three-pieces", archive_, {}, "", false},
      {"no such host", "https://no-such-host.invalid/a.zip", archive_, {},
       "Download failed: name resolution: the server's name could not be resolved", true},
      {"nothing listening", "https://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/a.zip", archive_, {},
       "Download failed: connection: no connection to the server: " + testsupport::connection_refused_text(), true},
      {"untrusted certificate", untrusted_->origin() + "/archive.zip", archive_, {},
       "Download failed: TLS: the server's certificate is refused: " + testsupport::certificate_refusals().untrusted_root,
       true},
      {"404 for the archive", origin + "scripted/not-found", archive_, {},
       "Download answered with an error: HTTP status 404, 35 of 35 bytes received", false},
      {"cut after half of its announced length", origin + "scripted/half", archive_, {},
       "Download ended short: HTTP status 200, 250 of 500 bytes received", true},
      {"larger than the largest archive", origin + "large", archive_, large_size - 1,
       "Download cut off: HTTP status 200, 0 of 4194304 bytes received: the archive would be larger than the largest "
       "this build takes (4194303 bytes)",
       false},
      {"file cannot be created", origin + "scripted/three-pieces", folder_ / "missing" / "a.zip", {},
       "Download failed: HTTP status 200, 0 of 500 bytes received: the archive file cannot be created: " + no_folder,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unpaced: the server sends its pieces without waiting for the stream's messages.
    DownloadRun run(c.url, c.path.string(), 100, true, c.largest);
    ASSERT_TRUE(run.wait_idle());
    const auto causes = run.causes();
    if (c.cause.empty()) {
      EXPECT_TRUE(causes.empty());
    } else {
      ASSERT_EQ(causes.size(), 1u);
      EXPECT_EQ(causes[0].words, c.cause);
      EXPECT_EQ(causes[0].library_code != 0, c.libcurl) << causes[0].library_text;
      EXPECT_EQ(causes[0].library_text.empty(), !c.libcurl);
    }
  }
}

// While the channel is full the stream waits in its send and reads no further body.
TEST_F(Download, AFullChannelHoldsTheTransfer) {
  DownloadRun run(server_->origin() + "/large", archive_.string(), /*buffer=*/2, /*draining=*/false);
  const auto held_at = settled_size(archive_);
  EXPECT_GT(held_at, 0u);
  EXPECT_LT(held_at, large_size);
  EXPECT_FALSE(run.wait_idle(0ms));

  run.start_draining();
  ASSERT_TRUE(run.wait_finished());
  const auto messages = run.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[messages.size() - 2], progress("100.0"));
  EXPECT_EQ(messages.back(), finished());
  EXPECT_EQ(fs::file_size(archive_), large_size);
}

// Dropped mid-transfer, the stream stops at its next suspension: nothing more is
// sent, the file is closed and what was written stays.
TEST_F(Download, DroppingTheStreamStopsTheTransfer) {
  {
    SCOPED_TRACE("server stalls after part of the body");
    DownloadRun run(server_->origin() + "/stall", archive_.string());
    ASSERT_TRUE(run.wait_messages(1));
    ASSERT_TRUE(run.drop());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.messages(), std::vector<Sent>{progress("10.0")});
    ASSERT_EQ(run.causes().size(), 1u);
    EXPECT_EQ(run.causes()[0].words, "Download stopped: HTTP status 200, 100 of 1000 bytes received");
    EXPECT_EQ(read_file(archive_), std::string(stall_sent, 's'));
    EXPECT_FALSE(open_in_this_process(archive_));
  }
  {
    SCOPED_TRACE("stream waits on a full channel");
    DownloadRun run(server_->origin() + "/large", archive_.string(), /*buffer=*/1, /*draining=*/false);
    const auto held_at = settled_size(archive_);
    ASSERT_TRUE(run.drop());
    EXPECT_EQ(run.take_waiting(), 1u);
    EXPECT_EQ(fs::file_size(archive_), held_at);
    EXPECT_FALSE(open_in_this_process(archive_));
  }
}

}  // namespace
}  // namespace quorvane::net
