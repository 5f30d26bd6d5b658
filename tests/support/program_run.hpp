// Running a test program in a process of its own on Windows, with its standard
// output and error going to a file, and waiting for it to end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

struct ProgramRun {
  unsigned long status = 0;  // the exit code
  std::string output;        // all it wrote to standard output and error
};

// `program` with one argument, in double quotes. A program that does not start is a
// test failure; one that runs past the deadline is left running.
ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& argument,
                       const std::filesystem::path& output_file, std::chrono::milliseconds deadline);

}  // namespace testsupport
