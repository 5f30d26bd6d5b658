#include "zip/entry_writer.hpp"

#include <system_error>
#include <utility>

#include "zip/io_errors.hpp"

namespace quorvane::zip {
namespace {

// Steps waiting at most: a directory of empty folders and files must not queue up
// without bound while the writing lags behind.
constexpr std::size_t max_waiting_steps = 1024;

}  // namespace

EntryWriter::EntryWriter(const platform::OpenFolder& root)
    : root_(root), storage_(piece_size * piece_count) {
  for (std::size_t i = 0; i < piece_count; ++i) free_pieces_.push_back(storage_.data() + i * piece_size);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the same steps, each done as it is handed over.
  }
}

EntryWriter::~EntryWriter() { (void)finish(); }

void EntryWriter::make_folder(std::vector<std::string> components) {
  Step step(Kind::folder);
  step.components = std::move(components);
  push(std::move(step));
}

void EntryWriter::begin_file(std::vector<std::string> folder, std::string name) {
  Step step(Kind::file);
  step.components = std::move(folder);
  step.name = std::move(name);
  push(std::move(step));
}

void EntryWriter::name_file(std::vector<std::string> folder, std::string name, platform::SharedFile file) {
  Step step(Kind::named);
  step.components = std::move(folder);
  step.name = std::move(name);
  step.file = std::move(file);
  push(std::move(step));
}

std::span<unsigned char> EntryWriter::piece() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || !free_pieces_.empty(); });
  if (failed_) return {};
  unsigned char* bytes = free_pieces_.back();
  free_pieces_.pop_back();
  return {bytes, piece_size};
}

void EntryWriter::write(std::span<unsigned char> piece, std::size_t size) {
  if (piece.empty()) return;
  if (size == 0) {
    release(piece.data());
    return;
  }
  Step step(Kind::data);
  step.bytes = piece.data();
  step.size = size;
  push(std::move(step));
}

void EntryWriter::end_file() { push(Step(Kind::end)); }

void EntryWriter::fail(ArchiveError error) {
  Step step(Kind::failure);
  step.error = std::move(error);
  push(std::move(step));
}

bool EntryWriter::failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}

Result<> EntryWriter::finish() {
  if (!finished_) {
    finished_ = true;
    if (thread_.joinable()) {
      push(Step(Kind::stop));
      thread_.join();
    }
    // A file the writing failed in is closed here; a failure already says what happened.
    file_ = {};
    parent_.reset();
  }
  if (error_) return *error_;
  return {};
}

void EntryWriter::push(Step step) {
  if (!thread_.joinable()) {
    apply(step);
    if (step.bytes != nullptr) release(step.bytes);
    return;
  }
  std::unique_lock lock(mutex_);
  // The stop is always taken: the thread must be able to end however full the queue is.
  if (step.kind != Kind::stop) {
    changed_.wait(lock, [&] { return failed_ || steps_.size() < max_waiting_steps; });
    if (failed_) {
      if (step.bytes != nullptr) free_pieces_.push_back(step.bytes);
      return;
    }
  }
  const bool was_empty = steps_.empty();
  steps_.push_back(std::move(step));
  lock.unlock();
  // The thread waits only on an empty queue.
  if (was_empty) changed_.notify_all();
}

void EntryWriter::run() {
  for (;;) {
    Step step;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !steps_.empty(); });
      step = std::move(steps_.front());
      steps_.pop_front();
      if (steps_.size() + 1 == max_waiting_steps) changed_.notify_all();
    }
    if (step.kind == Kind::stop) return;
    if (!error_) apply(step);
    if (step.bytes != nullptr) release(step.bytes);
  }
}

void EntryWriter::apply(Step& step) {
  if (error_) return;
  switch (step.kind) {
    case Kind::folder:
      if (auto made = root_.make_subfolders(step.components); !made) error_ = io_error(made.error());
      break;
    case Kind::file: {
      const platform::OpenFolder* parent = parent_of(step);
      if (parent == nullptr) break;
      auto created = parent->create_file(step.name);
      if (!created) {
        error_ = io_error(created.error());
        break;
      }
      file_ = std::move(created).value();
      break;
    }
    case Kind::named: {
      const platform::OpenFolder* parent = parent_of(step);
      if (parent == nullptr) break;
      if (auto named = parent->name_file(step.file, step.name); !named) {
        error_ = io_error(named.error());
        break;
      }
      file_ = std::move(step.file);
      break;
    }
    case Kind::data:
      if (auto written = file_.write_all(step.bytes, step.size); !written) error_ = io_error(written.error());
      break;
    case Kind::end:
      if (auto closed = file_.close(); !closed) error_ = io_error(closed.error());
      break;
    case Kind::failure:
      error_ = std::move(step.error);
      break;
    case Kind::stop:
      break;
  }
  if (error_) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }
}

const platform::OpenFolder* EntryWriter::parent_of(Step& step) {
  // Files of one folder come one after another in most archives: its folder is
  // opened once for all of them.
  if (!parent_ || parent_components_ != step.components) {
    parent_.reset();
    auto made = root_.make_subfolders(step.components);
    if (!made) {
      error_ = io_error(made.error());
      return nullptr;
    }
    parent_ = std::move(made).value();
    parent_components_ = std::move(step.components);
  }
  return &*parent_;
}

void EntryWriter::release(unsigned char* bytes) {
  std::lock_guard lock(mutex_);
  const bool was_empty = free_pieces_.empty();
  free_pieces_.push_back(bytes);
  if (was_empty) changed_.notify_all();
}

}  // namespace quorvane::zip
