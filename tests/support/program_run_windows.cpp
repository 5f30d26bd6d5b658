#include "support/program_run.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include "support/files.hpp"

namespace testsupport {

ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& argument,
                       const std::filesystem::path& output_file, std::chrono::milliseconds deadline) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE out = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring command = L"\"" + program.native() + L"\" \"" + argument.native() + L"\"";
  PROCESS_INFORMATION process{};
  const bool created =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  if (!created) {
    ADD_FAILURE() << "the program did not start: " << GetLastError();
    return run;
  }
  WaitForSingleObject(process.hProcess, static_cast<DWORD>(deadline.count()));
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  run.status = status;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.output = read_file(output_file);
  return run;
}

}  // namespace testsupport
