#include "net/download.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/percentage_text.hpp"
#include "net/archive_digest.hpp"
#include "net/http_client.hpp"
#include "net/percentage.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_folder.hpp"
#include "settings/build_settings.hpp"

namespace quorvane::net {

namespace {

// Writes each chunk as it arrives and reports it. A progress send waits while the
// channel is full, which holds the transfer: no further body is read meanwhile.
class ArchiveWriter final : public ResponseReceiver {
 public:
  ArchiveWriter(const std::string& path, const DownloadOutput& output, std::uint64_t largest)
      : path_(path), output_(output), largest_(largest) {}

  Received head_arrived(const ResponseHead& head) override {
    if (output_.stopped()) return Abandon{};
    total_ = head.content_length.value_or(0);
    auto file = platform::create_shared_for_writing(platform::path_from_utf8(path_));
    if (!file) {
      file_error_ = file.error().text();
      return Abandon{};
    }
    file_ = std::move(file).value();
    // Without a second handle there is no digest, and the hand-off reads the file.
    auto reader = file_->reader();
    digest_.emplace(reader ? std::move(reader).value() : platform::SharedFile{});
    // Nothing of an archive larger than the largest extraction is written: the server
    // would otherwise choose how much of the disk it fills. The empty file is left for
    // the hand-off, which refuses it.
    if (total_ > largest_) {
      cut_off_ = true;
      return Abandon{};
    }
    return {};
  }

  Received chunk_arrived(std::span<const char> bytes) override {
    // A body that grows past the limit, declared or not, ends before the chunk that
    // would cross it; what came before stays in the file.
    if (bytes.size() > largest_ - received_) {
      cut_off_ = true;
      return Abandon{};
    }
    // A failed write is not the end: the hand-off judges the file by its own checks.
    // The digest is taken meanwhile, of what was written, so that the hand-off need
    // not read the archive a second time to hold it against the version record.
    if (file_->write_all(bytes.data(), bytes.size()))
      digest_->written(bytes.size());
    else
      all_written_ = false;
    received_ += bytes.size();
    if (!output_.progress(base::percentage_text(download_percentage(received_, total_)))) return Abandon{};
    return {};
  }

  bool abandon_requested() override { return output_.stopped(); }

  [[nodiscard]] bool cut_off() const { return cut_off_; }
  [[nodiscard]] const std::optional<std::string>& file_error() const { return file_error_; }
  // What the file holds, when every write went through; once, after the body.
  [[nodiscard]] std::optional<base::ArchiveIdentity> written() {
    if (!file_ || !all_written_) return std::nullopt;
    std::string sha256 = digest_->finish();
    if (sha256.empty()) return std::nullopt;
    return base::ArchiveIdentity{received_, std::move(sha256)};
  }
  // The digest's handle to the file goes with it.
  void close_file() {
    digest_.reset();
    file_.reset();
  }

 private:
  const std::string& path_;
  const DownloadOutput& output_;
  const std::uint64_t largest_;
  std::optional<platform::SharedFile> file_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  bool cut_off_ = false;
  std::optional<std::string> file_error_;
  std::optional<ArchiveDigest> digest_;  // with the file
  bool all_written_ = true;
};

// Why the download went wrong, when it did; nothing for an archive received whole.
std::optional<FailureCause> download_failure(const platform::Result<BodyEnd, GetFailure>& end,
                                             const ArchiveWriter& writer, const TransferReport& report,
                                             std::uint64_t largest, bool stopped) {
  if (writer.file_error()) return download_file_not_created(report, *writer.file_error());
  if (writer.cut_off()) return download_cut_off(report, largest);
  if (stopped) return download_stopped(report);
  if (!end) return end.error() == GetFailure::no_response ? download_unanswered(report) : download_stopped(report);
  if (end.value() == BodyEnd::broken) return download_broke_off(report);
  if (is_error_status(report)) return download_error_status(report);
  return std::nullopt;
}

}  // namespace

void download_setup_archive(const std::string& url, const std::string& path, const DownloadOutput& output) {
  download_setup_archive(url, path, output, settings::max_extracted_bytes);
}

void download_setup_archive(const std::string& url, const std::string& path, const DownloadOutput& output,
                            std::uint64_t largest_archive) {
  ArchiveWriter writer(path, output, largest_archive);
  TransferReport report;
  const auto end = http_get(url, writer, report);
  const bool stopped = output.stopped();
  if (output.failed) {
    if (const auto cause = download_failure(end, writer, report, largest_archive, stopped)) output.failed(*cause);
  }
  // A body that broke off, or was cut off at the limit, ends like a complete one; the
  // file is what was written.
  if (end || writer.cut_off()) {
    if (output.written) {
      if (auto written = writer.written()) output.written(std::move(*written));
    }
    if (!stopped) (void)output.finished();
  }
  writer.close_file();
  output.wait_stopped();
}

}  // namespace quorvane::net
