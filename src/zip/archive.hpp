// ZIP archive reader: reads the end records and the whole central directory into
// memory once, refuses entries whose data overlap, then extracts every entry into a
// folder: entries up to 512 KiB decoded ahead on other threads (decode_ahead.hpp),
// larger ones streamed, all written in the directory's order by one writer.
#pragma once

#include <vector>

#include "zip/directory.hpp"
#include "zip/error.hpp"
#include "platform/open_folder.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

class Archive {
 public:
  // Takes the file: on failure it is closed with the attempt.
  [[nodiscard]] static Result<Archive> open(platform::SharedFile file);

  // Entries in central-directory order, each written below the folder, which is
  // already open; nothing below it is reached through a link. The first failure ends
  // the extraction, and what was written before it stays.
  [[nodiscard]] Result<> extract_into(const platform::OpenFolder& folder) const;

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  Archive(platform::SharedFile file, std::vector<Entry> entries) : file_(std::move(file)), entries_(std::move(entries)) {}

  platform::SharedFile file_;
  std::vector<Entry> entries_;
};

}  // namespace quorvane::zip
