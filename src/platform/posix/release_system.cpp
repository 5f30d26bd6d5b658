#include "platform/signature/signed_release.hpp"

namespace platform {

std::string_view this_release_system() { return release_system_linux_x86_64; }

}  // namespace platform
