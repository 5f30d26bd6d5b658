// The local update server of the demo and the end-to-end tests: serves a release
// folder over HTTPS on 127.0.0.1. It can hold the version record back and slow the
// transfers down, so that every state of the updater's screen stays on view long
// enough to be seen (and photographed).
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "options.hpp"
#include "served_file.hpp"

namespace {

using update_server::Options;

constexpr const char* version_record_path = "/version.json";
constexpr const char* not_found_page =
    "<!DOCTYPE html>\n"
    "<html><head><title>404 Not Found</title></head>"
    "<body><h1>404 Not Found</h1><p>The requested file is not on this server.</p></body></html>\n";
// Throttled files go out in slices this often, so progress moves smoothly.
constexpr auto slice_interval = std::chrono::milliseconds(50);

std::atomic<bool> stopping{false};
std::mutex log_mutex;

void log(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::shared_ptr<const std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return nullptr;
  return std::make_shared<const std::string>(std::move(bytes).str());
}

void serve_file(const Options& options, const httplib::Request& request, httplib::Response& response) {
  const auto file = update_server::served_file(options.root, request.path);
  auto bytes = file ? read_whole_file(*file) : nullptr;
  if (!bytes) {
    response.status = 404;
    return;
  }
  const std::uint64_t rate = options.rate_bytes_per_second;
  const std::size_t slice =
      rate == 0 ? std::size_t{64 * 1024}
                : static_cast<std::size_t>(std::max<std::uint64_t>(1, rate * slice_interval.count() / 1000));
  response.set_content_provider(
      bytes->size(), update_server::content_type_of(*file),
      [bytes, slice, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (stopping) return false;
        const std::size_t count = std::min(slice, length);
        if (!sink.write(bytes->data() + offset, count)) return false;
        if (rate != 0) std::this_thread::sleep_for(slice_interval);
        return true;
      });
}

// SIGINT and SIGTERM stop the server cleanly: open transfers are cut, the port is freed.
void stop_on_signals(httplib::Server& server) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread starts, so only the waiting thread receives them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    stopping = true;
    server.stop();
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = update_server::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "quorvane-update-server: %s\n%s", parsed.error().text.c_str(), update_server::usage);
    return 2;
  }
  const Options options = std::move(parsed).value();

  httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
  if (!server.is_valid()) {
    std::fprintf(stderr, "quorvane-update-server: cannot use the certificate %s with the key %s\n",
                 options.cert.c_str(), options.key.c_str());
    return 1;
  }
  stop_on_signals(server);

  server.set_pre_routing_handler([&options](const httplib::Request& request, httplib::Response&) {
    log(request.method + " " + request.path);
    if (request.path == version_record_path && options.version_delay_ms != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(options.version_delay_ms));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*", [&options](const httplib::Request& request, httplib::Response& response) {
    serve_file(options, request, response);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status == 404) response.set_content(not_found_page, "text/html; charset=utf-8");
  });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    log(request.method + " " + request.path + " -> " + std::to_string(response.status));
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "quorvane-update-server: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  log("listening on " + std::to_string(port));
  return server.listen_after_bind() || stopping ? 0 : 1;
}
