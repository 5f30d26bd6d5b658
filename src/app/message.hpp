// The application's messages.
#pragma once

#include <string>
#include <variant>

namespace quorvane {

struct StartDBDownload {};
struct DownloadProgress {
  std::string text;  // the percentage with one decimal, as the download stream wrote it
};
struct LatestVersionFetched {
  std::string text;  // the version, or the version check's error text
};
struct DBDownloadFinished {};

using Message = std::variant<StartDBDownload, DownloadProgress, LatestVersionFetched, DBDownloadFinished>;

}  // namespace quorvane
