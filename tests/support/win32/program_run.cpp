/*
 * Runs a program with one argument, collects its standard output and error in a file, waits no
 * longer than the deadline and returns the exit status with the file's text.
 */
#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "platform/file_handle.hpp"
#include "support/files.hpp"

namespace testsupport {

ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& argument,
                       const std::filesystem::path& output_file, std::chrono::milliseconds deadline) {
  ProgramRun run;
  // The TRUE makes the file handle inheritable; together with the TRUE passed to CreateProcessW it
  // lets the started program write through it.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  platform::FileHandle out(reinterpret_cast<std::intptr_t>(CreateFileW(
      output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  EXPECT_TRUE(out.is_open());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = reinterpret_cast<HANDLE>(out.native());
  startup.hStdError = reinterpret_cast<HANDLE>(out.native());
  // The quotes keep a path with spaces as one argument. The string is not const because
  // CreateProcessW may modify the command line buffer it is given.
  std::wstring command = L"\"" + program.native() + L"\" \"" + argument.native() + L"\"";
  PROCESS_INFORMATION process{};
  const bool created =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  (void)out.close();  // the started program has its own copy
  if (!created) {
    ADD_FAILURE() << "the program did not start: " << GetLastError();
    return run;
  }
  // CreateProcessW hands the caller both handles; these owners close them on return, after the
  // wait and the status query have used the process handle.
  const platform::FileHandle thread(reinterpret_cast<std::intptr_t>(process.hThread));
  const platform::FileHandle owned_process(reinterpret_cast<std::intptr_t>(process.hProcess));
  WaitForSingleObject(process.hProcess, static_cast<DWORD>(deadline.count()));
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  run.status = status;
  run.output = read_file(output_file);
  return run;
}

}  // namespace testsupport
