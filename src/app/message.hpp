// The application's messages.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/archive_identity.hpp"
#include "net/version_record.hpp"

namespace quorvane {

struct StartDBDownload {};
struct DownloadProgress {
  std::string text;  // the percentage with one decimal, as the download stream wrote it
};
struct LatestVersionFetched {
  std::string text;  // the version, or the version check's error text
  std::optional<net::VersionRecord> record = {};  // the record, when one was read
};
struct DBDownloadFinished {
  // The size and SHA-256 of the archive the download wrote, when it could vouch for them.
  std::optional<base::ArchiveIdentity> written = {};
};

using Message = std::variant<StartDBDownload, DownloadProgress, LatestVersionFetched, DBDownloadFinished>;

}  // namespace quorvane
