#include "platform/signature/signed_release.hpp"

namespace platform {

std::string_view this_release_system() { return release_system_windows_x64; }

}  // namespace platform
