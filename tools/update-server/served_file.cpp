/*
 * Maps a request path to a file in two stages: the text is first rebuilt as a relative path, then
 * the file system resolves links and the result is compared with the resolved root. A content type
 * is chosen separately, from the extension alone.
 */
#include "served_file.hpp"

#include <system_error>

namespace update_server {

std::optional<std::filesystem::path> served_file(const std::filesystem::path& root, std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  if (request_path.find('\\') != std::string_view::npos || request_path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path relative;
  std::size_t start = 1;
  while (start <= request_path.size()) {
    std::size_t end = request_path.find('/', start);
    if (end == std::string_view::npos) end = request_path.size();
    const std::string_view component = request_path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    // Empty and "." components are dropped, so "/a//./b/" becomes a/b, and "/" leaves nothing to
    // serve.
    if (!component.empty() && component != ".") relative /= std::filesystem::path(component);
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;

  std::error_code error;
  const auto real_root = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  const auto real_file = std::filesystem::canonical(real_root / relative, error);
  if (error || !std::filesystem::is_regular_file(real_file, error)) return std::nullopt;
  // Needs both paths canonical, so that a link leading out shows: root /srv/www and file /srv/key
  // give "../key".
  const auto inside = real_file.lexically_relative(real_root);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return real_file;
}

const char* content_type_of(const std::filesystem::path& file) {
  // The comparison is case-sensitive: ".ZIP" falls through to the generic type.
  const auto extension = file.extension();
  if (extension == ".json") return "application/json";
  if (extension == ".zip") return "application/zip";
  if (extension == ".html") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace update_server
