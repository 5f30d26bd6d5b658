#include "platform/mapped_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

#include "platform/file_handle.hpp"
#include "platform/posix/retry.hpp"

namespace platform {

void MappedFile::unmap() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  const FileHandle file(posix::retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!file.is_open()) return SystemError{errno};
  struct stat st {};
  if (::fstat(static_cast<int>(file.native()), &st) != 0) return SystemError{errno};
  if (!S_ISREG(st.st_mode)) return SystemError{EINVAL};
  if (st.st_size == 0) return MappedFile();
  const auto size = static_cast<std::size_t>(st.st_size);
  // The mapping keeps the file's pages; the descriptor is not needed past this.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file.native()), 0);
  if (data == MAP_FAILED) return SystemError{errno};
  return MappedFile(static_cast<const unsigned char*>(data), size);
}

}  // namespace platform
