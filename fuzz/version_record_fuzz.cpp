// The version record reader on arbitrary bytes: never crashes, and whatever it
// accepts it accepts again when the version is written back as a record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/version_record.hpp"

namespace {

bool number_character(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// The record with each number outside strings that no double can hold written as 0.
// The reader accepts such a number where it skips a member, as the grammar allows,
// while nlohmann's strict parser turns it down for its size alone.
std::string with_huge_numbers_as_zero(std::string_view text) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string || c == '"') {
      if (in_string && c == '\\' && i + 1 < text.size()) {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < text.size() && number_character(text[end])) ++end;
      const std::string run(text.substr(i, end - i));
      char* parsed_end = nullptr;
      const double value = std::strtod(run.c_str(), &parsed_end);
      out += parsed_end == run.c_str() + run.size() && std::isinf(value) ? std::string("0") : run;
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto version = quorvane::net::read_version_record(bytes);
  if (!version) return 0;
  // An accepted record is strict JSON, so a strict parser must accept it too.
  if (!nlohmann::json::accept(with_huge_numbers_as_zero(bytes))) std::abort();
  const std::string again = nlohmann::json{{"latest_version", *version}}.dump();
  const auto reread = quorvane::net::read_version_record(again);
  if (!reread || *reread != *version) std::abort();
  return 0;
}
