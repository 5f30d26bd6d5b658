#include "handoff/archive_signature.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "handoff/quoted.hpp"
#include "platform/signature/detached_signature.hpp"
#include "settings/build_settings.hpp"
#include "zip/directory.hpp"
#include "zip/records.hpp"

namespace quorvane::handoff {
namespace {

constexpr std::string_view marker = "QUORVANE-SIGNATURE-V1\n";
constexpr std::size_t line_width = 64;

constexpr std::string_view detail_cut_short = "the signature is cut short";
constexpr std::string_view detail_data_after = "data follows the signature";
constexpr std::string_view detail_not_base64 = "the signature is not base64 text in lines of 64 characters";

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The signature from its text: full lines of 64 characters, a last line of 1 to 64,
// each ended by a line feed, padding only at the very end. Anything else is refused,
// so that one signature has one written form.
std::optional<std::vector<unsigned char>> decode_lines(std::string_view text) {
  std::string joined;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end == 0 || end > line_width) return std::nullopt;
    const bool last = end + 1 == text.size();
    if (!last && end != line_width) return std::nullopt;
    joined.append(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (joined.empty() || joined.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && joined[joined.size() - 1 - padding] == '=') ++padding;
  std::vector<unsigned char> out;
  out.reserve(joined.size() / 4 * 3);
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < joined.size() - padding; ++i) {
    const int value = base64_value(static_cast<unsigned char>(joined[i]));
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      out.push_back(static_cast<unsigned char>(bits >> 16));
      out.push_back(static_cast<unsigned char>(bits >> 8));
      out.push_back(static_cast<unsigned char>(bits));
      bits = 0;
    }
  }
  if (padding == 1) {
    out.push_back(static_cast<unsigned char>(bits >> 10));
    out.push_back(static_cast<unsigned char>(bits >> 2));
  } else if (padding == 2) {
    out.push_back(static_cast<unsigned char>(bits >> 4));
  }
  return out;
}

struct SignedArchive {
  std::uint64_t signed_length;  // every byte in front of the comment
  std::vector<unsigned char> signature;
};

platform::Result<SignedArchive, platform::SignatureProblem> locate_signature(const platform::SharedFile& file) {
  using platform::SignatureFailure;
  using platform::SignatureProblem;
  const auto size = file.size();
  if (!size) return SignatureProblem{SignatureFailure::unreadable, size.error().text()};
  const std::uint64_t file_size = size.value();

  // The archive reader's own search, so that the directory extracted is the one signed.
  const auto found = zip::find_end_record(file, file_size);
  if (!found) {
    if (found.error().kind == zip::ErrorKind::io)
      return SignatureProblem{SignatureFailure::unreadable, found.error().text};
    return SignatureProblem{SignatureFailure::not_a_file, {}};
  }
  const std::uint64_t end_record = found.value();
  // The end record and everything behind it: at most the record and the longest comment.
  std::vector<unsigned char> tail(static_cast<std::size_t>(file_size - end_record));
  if (const auto read = file.read_exact_at(end_record, tail); !read)
    return SignatureProblem{SignatureFailure::unreadable, read.error().text()};

  using zip::records::EndRecord;
  const std::uint64_t comment_start = end_record + EndRecord::size;
  const std::uint64_t declared = zip::records::read(tail, EndRecord::comment_length);
  const std::uint64_t present = file_size - comment_start;
  const std::string_view comment(reinterpret_cast<const char*>(tail.data()) + EndRecord::size,
                                 static_cast<std::size_t>(std::min(declared, present)));
  if (!comment.starts_with(marker)) return SignatureProblem{SignatureFailure::unsigned_program, {}};
  if (declared > present) return SignatureProblem{SignatureFailure::damaged, std::string(detail_cut_short)};
  if (declared < present) return SignatureProblem{SignatureFailure::damaged, std::string(detail_data_after)};
  auto signature = decode_lines(comment.substr(marker.size()));
  if (!signature) return SignatureProblem{SignatureFailure::damaged, std::string(detail_not_base64)};
  return SignedArchive{comment_start, std::move(*signature)};
}

// The system as a user calls it.
std::string system_words(std::string_view system) {
  if (system == platform::release_system_windows_x64) return "Windows";
  if (system == platform::release_system_linux_x86_64) return "Linux";
  return "another system (" + quoted_text(system) + ")";
}

// YYYY-MM-DDTHH:MM:SSZ, as the build setting is written.
std::string utc_text(std::int64_t seconds) {
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::int64_t of_day = seconds - days * 86400;
  // Civil date from days since 1970-01-01, years starting in March.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(of_day / 3600),
                static_cast<long long>(of_day / 60 % 60), static_cast<long long>(of_day % 60));
  return text;
}

platform::SignatureProblem other_release(std::string words) {
  return {platform::SignatureFailure::other_release, std::move(words)};
}

platform::Result<void, platform::SignatureProblem> check_release(const platform::SignedRelease& signed_release,
                                                                 const ReleaseRules& rules) {
  if (signed_release.release) {
    const platform::ReleaseName& release = *signed_release.release;
    if (release.system != rules.system)
      return other_release("this release is for " + system_words(release.system) + ", not for " +
                           system_words(rules.system));
    // The window showed the record's version: another one is not what the user chose.
    if (rules.announced_version && release.version != *rules.announced_version)
      return other_release("this release is version " + quoted_text(release.version) +
                           ", but the version record announced " + quoted_text(*rules.announced_version));
  }
  if (!rules.oldest) return {};
  const std::string oldest(rules.oldest_text);
  if (!signed_release.release)
    return other_release("the signature does not name its release, and this updater takes none signed before " +
                         oldest);
  const std::optional<std::int64_t> signed_at =
      signed_release.timestamp ? signed_release.timestamp : signed_release.signing_time;
  if (!signed_at)
    return other_release("the signature does not say when it was made, and this updater takes no release signed before " +
                         oldest);
  if (*signed_at < *rules.oldest)
    return other_release("this release was signed at " + utc_text(*signed_at) + ", before " + oldest +
                         ", the oldest release this updater takes");
  return {};
}

}  // namespace

ReleaseRules this_builds_release_rules(std::optional<std::string> announced_version) {
  ReleaseRules rules{platform::this_release_system(), std::move(announced_version), std::nullopt,
                     settings::oldest_release};
  if (!settings::oldest_release.empty()) rules.oldest = settings::oldest_release_seconds;
  return rules;
}

platform::Result<void, platform::SignatureProblem> verify_archive_signature(const platform::SharedFile& archive,
                                                                            const platform::Publisher& publisher,
                                                                            const ReleaseRules& rules) {
  const SignedArchive located = TRY(locate_signature(archive));
  const platform::SignedRelease signed_release =
      TRY(platform::verify_detached_signature(archive, located.signed_length, located.signature, publisher));
  return check_release(signed_release, rules);
}

}  // namespace quorvane::handoff
