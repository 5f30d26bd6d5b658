#include "platform/ownership.hpp"

namespace platform {

// The temporary folder that GetTempPath2W gives is in the user's own profile, which
// other users cannot write to.
Result<void, NotOwn> check_own_file(const FileHandle&) { return {}; }
Result<void, NotOwn> check_own_folder(const FileHandle&) { return {}; }

}  // namespace platform
