// What became of a file a test's code under test wrote.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Whether this process still holds a descriptor for the file.
bool open_in_this_process(const std::filesystem::path& path);

}  // namespace testsupport
