#include "zip/local_header.hpp"

#include <array>
#include <string>

#include "zip/io_errors.hpp"
#include "zip/records.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {

Result<std::uint64_t> local_header_length(const platform::SharedFile& file, const Entry& entry) {
  using Header = records::LocalHeader;
  std::array<unsigned char, Header::size> header{};
  TRY(read_exact(file, entry.local_header_offset, header));
  if (!records::starts<Header>(header)) return ArchiveError{ErrorKind::invalid, std::string(texts::bad_local_header)};
  return std::uint64_t{Header::size} + records::read(header, Header::name_length) +
         records::read(header, Header::extra_length);
}

}  // namespace quorvane::zip
