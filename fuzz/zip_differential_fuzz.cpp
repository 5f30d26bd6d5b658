// Structure-aware, differential libFuzzer target for the ZIP reader. The input is
// not an archive but the description of one: entries (names, contents, methods,
// flags, host systems, extra fields, damaged CRCs and data) and a layout (data in
// front, ZIP64 end records, a wrong entry count). The tests' archive builder makes
// the archive; our reader extracts it and libarchive reads the same bytes. It fails
//   - when both accept it but disagree on the names or the bytes of an entry;
//   - when ours accepts what its own rules refuse: a wrong entry count, an encrypted
//     entry, an unknown method, a CRC that does not match the data, a name that
//     leaves the folder, or anything written outside the folder.
//   zip_differential_fuzz <corpus folder>
#include <archive.h>
#include <archive_entry.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared_file.hpp"
#include "zip/archive.hpp"
#include "zip/extract_all.hpp"
#include "zip/archive_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Pieces that names are made of: the ones the rules treat specially, and the bytes
// on which the name decodings differ.
const char* const name_pieces[] = {
    "a", "setup", ".exe", "/", "\\", "..", ".", "C:", "//", "\x81", "\xC3\xBC", "\xE2\x82\xAC", "\xFF", "\xC3",
    "PK\x06\x07", "PK\x06\x06", "PK\x05\x06", "PK\x01\x02", " ", "\xF0\x9F\x98\x80", "~1", ":",
};

struct Plan {
  std::vector<ZipEntry> entries;
  ZipLayout layout;
  bool garbled_data = false;  // some entry's compressed bytes are not what its method made
};

std::string make_name(FuzzedDataProvider& in) {
  std::string name;
  const int pieces = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < pieces; ++i) {
    if (in.ConsumeBool())
      name += name_pieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(name_pieces) - 1)];
    else
      name += in.ConsumeRandomLengthString(12);
  }
  return name.substr(0, 200);
}

std::string field(std::uint16_t id, const std::string& body) {
  return u16le(id) + u16le(static_cast<std::uint16_t>(body.size())) + body;
}

std::string make_central_extra(FuzzedDataProvider& in, const std::string& raw_name) {
  std::string extra;
  const int fields = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < fields; ++i) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {  // Unicode Path, for this name or a stale one
        const std::uint32_t crc = in.ConsumeBool() ? crc32_of(raw_name) : in.ConsumeIntegral<std::uint32_t>();
        const auto version = static_cast<char>(in.ConsumeBool() ? 1 : in.ConsumeIntegral<std::uint8_t>());
        extra += field(0x7075, std::string(1, version) + u32le(crc) + make_name(in));
        break;
      }
      case 1:  // extended time stamp: read by neither, skipped by both
        extra += field(0x5455, "\x01" + u32le(in.ConsumeIntegral<std::uint32_t>()));
        break;
      case 2:
        extra += field(in.ConsumeIntegral<std::uint16_t>(), in.ConsumeRandomLengthString(16));
        break;
      case 3:  // an AES field, of any length
        extra += field(0x9901, in.ConsumeRandomLengthString(9));
        break;
      default:  // raw bytes, a field cut short among them
        extra += in.ConsumeRandomLengthString(8);
        break;
    }
  }
  return extra.substr(0, 1000);
}

Plan make_plan(FuzzedDataProvider& in) {
  Plan plan;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    ZipEntry e;
    e.name = make_name(in);
    std::string content = in.ConsumeRandomLengthString(64);
    const int repeat = in.ConsumeIntegralInRange(1, 300);  // past 8 KiB pieces now and then
    for (int r = 0; r < repeat && e.data.size() < 20000; ++r) e.data += content;
    static constexpr std::uint16_t methods[] = {stored, deflate, bzip2, zstd, stored, deflate, 14, 99};
    e.method = methods[in.ConsumeIntegralInRange<std::size_t>(0, std::size(methods) - 1)];
    if (in.ConsumeBool()) e.flags |= utf8_flag;
    if (in.ConsumeProbability<float>() < 0.05f) e.flags |= encrypted_flag;
    if (in.ConsumeProbability<float>() < 0.05f) e.flags |= in.ConsumeIntegral<std::uint16_t>() & 0x0006;
    static constexpr std::uint16_t hosts[] = {0x0014, 0x031E, 0x1314, 0x0A14, 0x0B14};
    e.made_by = in.ConsumeBool() ? hosts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(hosts) - 1)]
                                 : in.ConsumeIntegral<std::uint16_t>();
    if (in.ConsumeProbability<float>() < 0.05f) e.crc = in.ConsumeIntegral<std::uint32_t>();
    if (in.ConsumeProbability<float>() < 0.05f) {
      e.compressed = in.ConsumeRandomLengthString(64);
      plan.garbled_data = true;
    }
    if (e.method == 14 || e.method == 99) e.compressed = e.data;
    e.central_extra = make_central_extra(in, e.name);
    if (in.ConsumeProbability<float>() < 0.2f) e.local_extra = field(0x5455, "\x01" "abcd");
    e.zip64 = in.ConsumeProbability<float>() < 0.2f;
    plan.entries.push_back(std::move(e));
  }
  if (in.ConsumeProbability<float>() < 0.2f) plan.layout.prefix = in.ConsumeRandomLengthString(32);
  plan.layout.zip64_end = in.ConsumeBool();
  if (plan.layout.zip64_end && in.ConsumeBool()) plan.layout.end_disks = 0xFFFF;
  if (in.ConsumeProbability<float>() < 0.2f) plan.layout.comment = in.ConsumeRandomLengthString(32);
  if (in.ConsumeProbability<float>() < 0.1f)
    plan.layout.recorded_count = static_cast<std::uint64_t>(count + in.ConsumeIntegralInRange(-2, 2));
  return plan;
}

struct Reading {
  bool accepted = false;
  std::vector<std::optional<std::string>> names;  // none: the reader has no UTF-8 form of it
  std::vector<std::string> contents;
  std::vector<bool> is_file;
};

Reading read_with_libarchive(const std::string& bytes) {
  Reading reading;
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  bool ok = archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK;
  while (ok) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      ok = false;
      break;
    }
    const char* name = archive_entry_pathname_utf8(entry);
    reading.names.push_back(name ? std::optional<std::string>(name) : std::nullopt);
    reading.is_file.push_back(archive_entry_filetype(entry) == AE_IFREG);
    std::string content;
    char buffer[8192];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) ok = false;
    reading.contents.push_back(std::move(content));
  }
  archive_read_free(a);
  reading.accepted = ok;
  return reading;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Our rules for a name, restated independently of the reader: something to name,
// no NUL, no root, drive or device, and no ".." above the folder.
bool name_stays_inside(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos || is_separator(name[0])) return false;
  const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
  if (name.size() >= 2 && name[1] == ':' && letter) return false;
  int depth = 0;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string component = name.substr(start, end - start);
    if (component == "..") {
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// A name whose file lies at exactly that path: plain components only.
bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name.back() == '/') return false;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." || component.find('\\') != std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

// Where the system puts a file of this name below the folder, as a list of components.
std::vector<std::string> place_of(const std::string& name) {
  std::vector<std::string> place;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (component == "..") {
      if (!place.empty()) place.pop_back();
    } else if (!component.empty() && component != ".") {
      place.push_back(component);
    }
    start = end + 1;
  }
  return place;
}

bool is_ascii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The bytes of a text, printable ones as they are, others in hexadecimal.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += byte >= 0x20 && byte < 0x7F && byte != '\\' ? std::string(1, c) : std::string(hex);
  }
  return out;
}

[[noreturn]] void finding(const char* what, std::size_t index, const std::string& detail = {}) {
  std::fprintf(stderr, "finding: %s (entry %zu) %s\n", what, index, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libarchive gives names in UTF-8 only when it may assume a UTF-8 system.
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Plan plan = make_plan(in);
  std::string bytes;
  try {
    bytes = build_zip(plan.entries, plan.layout);
  } catch (const std::exception&) {
    return 0;
  }

  static const fs::path scratch = fs::temp_directory_path() / ("quorvane-zip-diff-" + std::to_string(::getpid()));
  const fs::path input = scratch / "input.zip";
  const fs::path output = scratch / "out";
  fs::remove_all(scratch);
  fs::create_directory(scratch);
  std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes;

  auto file = platform::open_shared_for_reading(input);
  if (!file) std::abort();
  auto opened = quorvane::zip::Archive::open(std::move(file).value());
  const quorvane::zip::Archive* archive = opened ? &opened.value() : nullptr;
  const bool count_right = !plan.layout.recorded_count || *plan.layout.recorded_count == plan.entries.size();
  if (archive && !count_right) finding("a wrong entry count was accepted", 0);
  const bool ours_accepted = archive && testsupport::extract_all(*archive, output).ok();

  for (const auto& item : fs::directory_iterator(scratch)) {
    if (item.path() != input && item.path() != output) finding("something was written outside the folder", 0);
  }

  if (ours_accepted) {
    const auto& ours = archive->entries();
    if (ours.size() != plan.entries.size()) finding("an entry went missing or appeared", ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const ZipEntry& planned = plan.entries[i];
      if (planned.flags & encrypted_flag) finding("an encrypted entry was accepted", i);
      if (planned.method != stored && planned.method != deflate && planned.method != bzip2 && planned.method != zstd)
        finding("an unknown method was accepted", i);
      // A folder entry's data is never read, so neither is its CRC.
      const bool folder = ours[i].name.ends_with('/');
      if (!folder && !planned.compressed && planned.crc && *planned.crc != crc32_of(planned.data))
        finding("a CRC that does not match was accepted", i,
                "method " + std::to_string(planned.method) + ", " + std::to_string(planned.data.size()) +
                    " bytes, name \"" + shown(ours[i].name) + "\"");
      if (!name_stays_inside(ours[i].name)) finding("a name that leaves the folder was accepted", i);
    }

    const Reading theirs = read_with_libarchive(bytes);
    if (theirs.accepted && theirs.names.size() == ours.size()) {
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const ZipEntry& planned = plan.entries[i];
        // libarchive reads a name without the UTF-8 flag as the system's own text,
        // not as code page 437, and does not look at the Unicode Path field: compare
        // the names on which the two sets of rules agree.
        const bool raw_is_ours = ours[i].name == planned.name;
        // The field's id, 0x7075, is "up" in its little-endian bytes.
        const bool comparable = planned.central_extra.find("up") == std::string::npos &&
                                (is_ascii(planned.name) || raw_is_ours);
        // libarchive turns backslashes into slashes; where our name lands on disk is the
        // safe-name rules' business, not the decoding's.
        auto slashed = [](std::string name) {
          std::replace(name.begin(), name.end(), '\\', '/');
          return name;
        };
        if (comparable && theirs.names[i] && slashed(*theirs.names[i]) != slashed(ours[i].name) &&
            slashed(*theirs.names[i]) != slashed(ours[i].name) + "/")
          finding("the two readers disagree on a name", i,
                  "raw \"" + shown(planned.name) + "\" ours \"" + shown(ours[i].name) + "\" libarchive \"" +
                      shown(*theirs.names[i]) + "\"");
        // The bytes, wherever the name gives the file a place of its own. A name
        // ending in a backslash is a folder to libarchive, which reads backslashes
        // as slashes, and a file to us.
        if (!is_plain_file_name(ours[i].name) || !theirs.is_file[i]) continue;
        bool last_of_its_name = true;
        for (std::size_t j = i + 1; j < ours.size(); ++j) last_of_its_name &= place_of(ours[j].name) != place_of(ours[i].name);
        if (!last_of_its_name) continue;
        std::ifstream written(output / fs::path(std::u8string(ours[i].name.begin(), ours[i].name.end())),
                              std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        if (content != theirs.contents[i])
          finding("the two readers disagree on an entry's bytes", i,
                  "\"" + shown(ours[i].name) + "\": " + std::to_string(content.size()) + " and " +
                      std::to_string(theirs.contents[i].size()) + " bytes");
      }
    }
  }
  fs::remove_all(scratch);
  return 0;
}
