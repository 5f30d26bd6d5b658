/*
 * Lets OpenSSL pull the first bytes of an open file through a custom BIO. Reads and end-of-data
 * queries share the caller's FileBytes, whose position and read_error outlast the BIO, so the
 * caller can inspect them afterwards.
 */
#include "platform/signature/posix/openssl.hpp"

#include <algorithm>

#include <openssl/err.h>

namespace platform::posix {
namespace {

int file_bytes_read(BIO* bio, char* buffer, std::size_t size, std::size_t* read) {
  auto* bytes = static_cast<FileBytes*>(BIO_get_data(bio));
  *read = 0;
  const std::uint64_t left = bytes->length - bytes->position;
  if (left == 0 || size == 0) return 0;
  // Capping at what is left keeps position from passing length: with length 10 and position 8, a
  // 4096-byte request reads 2.
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  const Result<std::size_t> got = bytes->file.read_at(bytes->position, buffer, size);
  if (!got) bytes->read_error = got.error();
  // A failed read and a shrunken file both look like the end to OpenSSL; read_error and position
  // tell them apart.
  if (!got || got.value() == 0) return 0;
  bytes->position += got.value();
  *read = got.value();
  return 1;
}

long file_bytes_control(BIO* bio, int command, long, void*) {
  auto* bytes = static_cast<FileBytes*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return bytes->position >= bytes->length ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* file_bytes_method() {
  // Built once and kept for the process; a failed creation is kept too, not retried.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file bytes");
    if (m != nullptr) {
      BIO_meth_set_read_ex(m, file_bytes_read);
      BIO_meth_set_ctrl(m, file_bytes_control);
    }
    return m;
  }();
  return method;
}

}  // namespace

std::string openssl_error_detail() {
  // Peeking leaves the error queued for later callers.
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "unknown OpenSSL failure";
}

BioPointer file_bytes_bio(FileBytes& bytes) {
  const BIO_METHOD* method = file_bytes_method();
  BioPointer bio(method != nullptr ? BIO_new(method) : nullptr);
  if (bio == nullptr) return bio;
  BIO_set_data(bio.get(), &bytes);
  // OpenSSL refuses to read from a BIO not marked initialised.
  BIO_set_init(bio.get(), 1);
  return bio;
}

}  // namespace platform::posix
