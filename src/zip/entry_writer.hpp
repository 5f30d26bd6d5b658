// Writes the extracted files on a thread of its own, in the order they are handed
// over, while the caller decodes the next entries: in a tree of many small files the
// system's work of creating and filling each file is about a third of the whole, and
// the decoding need not wait for it. Decoded data passes through a fixed set of
// pieces, so memory stays the same whatever the entries' sizes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/open_folder.hpp"
#include "platform/shared_file.hpp"
#include "zip/error.hpp"

namespace quorvane::zip {

class EntryWriter {
 public:
  static constexpr std::size_t piece_size = 64 * 1024;
  static constexpr std::size_t piece_count = 16;

  // Everything is written below `root`, which must outlive the writer.
  explicit EntryWriter(const platform::OpenFolder& root);
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // The folder below the root named by the components, made when missing.
  void make_folder(std::vector<std::string> components);
  // Starts a new file `name` in the folder named by `folder`; the data follows.
  void begin_file(std::vector<std::string> folder, std::string name);
  // Names `file`, an unnamed file of the root's file system whose data is written,
  // `name` in the folder named by `folder`, as begin_file would have created it;
  // end_file() closes it.
  void name_file(std::vector<std::string> folder, std::string name, platform::SharedFile file);
  // A free piece to decode into, waiting for one when all are in use; empty once
  // the writing has failed, when nothing more need be decoded.
  [[nodiscard]] std::span<unsigned char> piece();
  // Hands over the piece piece() gave, its first `size` bytes being the file's next data.
  void write(std::span<unsigned char> piece, std::size_t size);
  // Closes the file begun last.
  void end_file();
  // Ends the writing here: what was handed over before is still written.
  void fail(ArchiveError error);

  // Whether the writing has failed: decoding further is of no use.
  [[nodiscard]] bool failed();
  // Waits until everything handed over is written. The first failure in the order
  // things were handed over: a write's own or one given to fail().
  [[nodiscard]] Result<> finish();

 private:
  enum class Kind { folder, file, named, data, end, failure, stop };
  struct Step {
    explicit Step(Kind kind = Kind::stop) : kind(kind) {}
    Kind kind;
    std::vector<std::string> components;
    std::string name;
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::optional<ArchiveError> error;
    platform::SharedFile file;  // the unnamed file to name
  };

  void push(Step step);
  void run();
  // Does one step on the writing thread; false once the writing has failed.
  void apply(Step& step);
  void release(unsigned char* bytes);
  // The folder of the step's file, opened once for a run of files in one folder.
  [[nodiscard]] const platform::OpenFolder* parent_of(Step& step);

  const platform::OpenFolder& root_;
  std::vector<unsigned char> storage_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  std::vector<unsigned char*> free_pieces_;
  bool failed_ = false;
  bool finished_ = false;
  std::thread thread_;  // none when it could not be started: then each step is done at once

  // Only the writing thread's, or the caller's when there is no thread.
  std::optional<ArchiveError> error_;
  std::optional<platform::OpenFolder> parent_;  // the folder of the file written last
  std::vector<std::string> parent_components_;
  platform::SharedFile file_;
};

}  // namespace quorvane::zip
