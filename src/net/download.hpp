// The setup archive download: streams the archive to a file and reports progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/archive_identity.hpp"
#include "net/failure_cause.hpp"

namespace quorvane::net {

// Where the download stream's messages go. The sends wait while the channel is
// full and give false at once when the stream has been stopped.
struct DownloadOutput {
  std::function<bool(std::string percentage)> progress;
  std::function<bool()> finished;
  std::function<bool()> stopped;
  std::function<void()> wait_stopped;
  // Told, before the stream finishes or goes idle, why the download failed, stopped,
  // ended short or was answered with an error status; called at most once.
  std::function<void(const FailureCause&)> failed = {};
  // When given, told just before `finished` the size and SHA-256 of what the file
  // holds, when every write went through (it is not told when one failed).
  std::function<void(base::ArchiveIdentity)> written = {};
};

// The body of the download stream. Returns only once `output.stopped()` holds. The
// file at `path` is made afresh (whatever had the name is removed first); a response
// that declares more than the build's largest extraction, or grows past it, is cut
// off there and ends as one that broke off, with nothing more written.
void download_setup_archive(const std::string& url, const std::string& path, const DownloadOutput& output);
// The same with the limit given.
void download_setup_archive(const std::string& url, const std::string& path, const DownloadOutput& output,
                            std::uint64_t largest_archive);

}  // namespace quorvane::net
