#include "app/message.hpp"

#include "handoff/quoted.hpp"

namespace quorvane {

std::string diagnostic_text(const Message& message) {
  struct Visitor {
    std::string operator()(const StartDBDownload&) const { return "StartDBDownload"; }
    std::string operator()(const DownloadProgress& m) const { return "DownloadProgress(" + handoff::quoted_text(m.text) + ")"; }
    std::string operator()(const LatestVersionFetched& m) const {
      return "LatestVersionFetched(" + handoff::quoted_text(m.text) + ")";
    }
    std::string operator()(const DBDownloadFinished&) const { return "DBDownloadFinished"; }
  };
  return std::visit(Visitor{}, message);
}

}  // namespace quorvane
