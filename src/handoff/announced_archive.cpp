#include "handoff/announced_archive.hpp"

#include "platform/sha256.hpp"

namespace quorvane::handoff {
namespace {

constexpr std::string_view not_announced = "the archive is not the one the version record names: ";

}  // namespace

platform::Result<void, std::string> check_announced_archive(const platform::SharedFile& archive,
                                                            const ReleaseExpectations& expected) {
  if (!expected.announced_archive) return {};
  const base::ArchiveIdentity& announced = *expected.announced_archive;
  const auto size = archive.size();
  if (!size) return "the archive could not be read: " + size.error().text();
  if (size.value() != announced.size)
    return std::string(not_announced) + "size " + std::to_string(size.value()) + " bytes where " +
           std::to_string(announced.size) + " were announced (an old copy in a cache, or a download cut short)";

  // The download's digest of what it wrote stands for the file when their sizes agree;
  // only a file the download could not vouch for is read here.
  std::string sha256;
  if (expected.written && expected.written->size == size.value()) {
    sha256 = expected.written->sha256;
  } else {
    auto read = platform::sha256_of_file(archive);
    if (!read) return "the archive could not be read: " + read.error().text();
    sha256 = std::move(read).value();
  }
  if (sha256 != announced.sha256)
    return std::string(not_announced) + "SHA-256 " + sha256 + " where " + announced.sha256 +
           " was announced (an old copy in a cache, or another archive under its name)";
  return {};
}

}  // namespace quorvane::handoff
