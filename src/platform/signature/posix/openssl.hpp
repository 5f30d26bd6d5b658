// What the OpenSSL-based checks share: owners for OpenSSL's objects, the text of its
// last error, and an open file's bytes streamed into a digest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>

#include "platform/error_text.hpp"
#include "platform/file_handle.hpp"

namespace platform::posix {

template <auto free_function>
struct OpensslDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    free_function(p);
  }
};
using CmsPointer = std::unique_ptr<CMS_ContentInfo, OpensslDeleter<CMS_ContentInfo_free>>;
using BioPointer = std::unique_ptr<BIO, OpensslDeleter<BIO_free>>;

// The reason of OpenSSL's last error on this thread.
[[nodiscard]] std::string openssl_error_detail();

// The first `length` bytes of an open file, read at explicit offsets as the digest
// asks for them, so that a large file is never held in memory. A file that shrank
// ends early, and the digest will not match.
struct FileBytes {
  const FileHandle& file;
  std::uint64_t length;
  std::uint64_t position = 0;
  std::optional<SystemError> read_error;  // why the last read failed
};

// A source BIO over `bytes`, which must outlive it; null when OpenSSL cannot make one.
[[nodiscard]] BioPointer file_bytes_bio(FileBytes& bytes);

}  // namespace platform::posix
