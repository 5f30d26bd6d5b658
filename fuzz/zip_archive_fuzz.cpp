// libFuzzer target for the ZIP reader: open the input as an archive and extract it
// into a scratch folder, which is removed after every input (libFuzzer ends the
// process without running exit handlers). Seeds: zip_fuzz_seeds.
//   zip_archive_fuzz -max_len=65536 <corpus folder>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/shared_file.hpp"
#include "zip/archive.hpp"
#include "zip/extract_all.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("quorvane-zip-fuzz-" + std::to_string(::getpid()));
  const std::filesystem::path input = scratch / "input.zip";
  const std::filesystem::path output = scratch / "out";
  std::filesystem::create_directory(scratch);
  std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  auto file = platform::open_shared_for_reading(input);
  if (!file) std::abort();
  auto opened = quorvane::zip::Archive::open(std::move(file).value());
  if (opened) {
    const quorvane::zip::Archive* archive = &opened.value();
    (void)testsupport::extract_all(*archive, output);
    // Whatever was written must be below the output folder: the scratch folder holds nothing else.
    for (const auto& item : std::filesystem::directory_iterator(scratch)) {
      if (item.path() != input && item.path() != output) std::abort();
    }
    // No entry writes more than it declares, so the whole never outgrows the sum.
    std::uintmax_t declared = 0;
    for (const auto& entry : archive->entries())
      declared = entry.uncompressed_size > UINTMAX_MAX - declared ? UINTMAX_MAX : declared + entry.uncompressed_size;
    std::uintmax_t written = 0;
    std::error_code listing_error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(output, listing_error)) {
      if (item.is_regular_file()) written += item.file_size();
    }
    if (written > declared) std::abort();
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
