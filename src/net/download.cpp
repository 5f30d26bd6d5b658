#include "net/download.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/percentage_text.hpp"
#include "net/http_client.hpp"
#include "net/percentage.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"

namespace quorvane::net {

namespace {

std::optional<platform::SharedFile> create_or_empty(std::string_view utf8_path) {
  auto file = platform::create_shared_for_writing(platform::path_from_utf8(utf8_path));
  if (!file) return std::nullopt;
  return std::move(file).value();
}

// Writes each chunk as it arrives and reports it. A progress send waits while the
// channel is full, which holds the transfer: no further body is read meanwhile.
class ArchiveWriter final : public ResponseReceiver {
 public:
  ArchiveWriter(const std::string& path, const DownloadOutput& output) : path_(path), output_(output) {}

  bool head_arrived(const ResponseHead& head) override {
    if (output_.stopped()) return false;
    total_ = head.content_length.value_or(0);
    file_ = create_or_empty(path_);
    return file_.has_value();
  }

  bool chunk_arrived(std::span<const char> bytes) override {
    // A failed write is not the end: the hand-off judges the file by its own checks.
    (void)file_->write_all(bytes.data(), bytes.size());
    received_ += bytes.size();
    return output_.progress(base::percentage_text(download_percentage(received_, total_)));
  }

  bool abandon_requested() override { return output_.stopped(); }

  void close_file() { file_.reset(); }

 private:
  const std::string& path_;
  const DownloadOutput& output_;
  std::optional<platform::SharedFile> file_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace

void download_setup_archive(const std::string& url, const std::string& path, const DownloadOutput& output) {
  ArchiveWriter writer(path, output);
  const GetOutcome outcome = http_get(url, writer);
  // A body that broke off ends like a complete one; the file is what arrived.
  if (outcome == GetOutcome::body_complete || outcome == GetOutcome::body_broken) {
    if (!output.stopped()) (void)output.finished();
  }
  writer.close_file();
  output.wait_stopped();
}

}  // namespace quorvane::net
