#include "net/download.hpp"

namespace quorvane::net {

void download_setup_archive(const std::string&, const std::string&, const DownloadOutput& output) {
  output.wait_stopped();
}

}  // namespace quorvane::net
