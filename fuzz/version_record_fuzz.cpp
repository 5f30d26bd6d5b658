// The version record reader on arbitrary bytes: never crashes, and whatever it
// accepts it accepts again when the version is written back as a record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/version_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto version = quorvane::net::read_version_record(bytes);
  if (!version) return 0;
  // An accepted record is strict JSON, so a strict parser must accept it too.
  if (!nlohmann::json::accept(bytes)) std::abort();
  const std::string again = nlohmann::json{{"latest_version", *version}}.dump();
  const auto reread = quorvane::net::read_version_record(again);
  if (!reread || *reread != *version) std::abort();
  return 0;
}
