#include "platform/process_start.hpp"

#include <windows.h>

#include <cstdint>

#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/win32/owner.hpp"

namespace platform {
namespace {

// Inheritable copies of the standard handles that exist. A program of the graphical
// subsystem started without redirection has none.
class InheritableStandardHandles {
 public:
  InheritableStandardHandles() {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE original = GetStdHandle(which);
      HANDLE copy = nullptr;
      if (original != nullptr && original != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        owners_.emplace_back(copy);
        copies_.push_back(copy);
        standard_.push_back(copy);
      } else {
        standard_.push_back(nullptr);
      }
    }
  }
  InheritableStandardHandles(const InheritableStandardHandles&) = delete;
  InheritableStandardHandles& operator=(const InheritableStandardHandles&) = delete;

  [[nodiscard]] HANDLE input() const { return standard_[0]; }
  [[nodiscard]] HANDLE output() const { return standard_[1]; }
  [[nodiscard]] HANDLE error() const { return standard_[2]; }
  [[nodiscard]] std::vector<HANDLE>& distinct() { return copies_; }

 private:
  std::vector<win32::KernelObject> owners_;
  std::vector<HANDLE> copies_;  // the same handles, side by side as the attribute list takes them
  std::vector<HANDLE> standard_;
};

}  // namespace

Result<void> start_program(const VerifiedProgram& program) {
  // The application name is the path itself, so that nothing is searched for; the
  // command line repeats it in double quotes, as argument 0 and nothing more.
  const std::wstring application = program.path().native();
  std::wstring command_line = L"\"" + application + L"\"";

  // The setup program inherits the standard handles and nothing else: the handle
  // list keeps whatever else is inheritable in the updater (sockets, for one) out.
  InheritableStandardHandles handles;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<char> attribute_storage;
  // Declared after its storage, so that it is deleted before the storage goes.
  win32::AttributeList attributes;
  DWORD flags = 0;
  BOOL inherit = FALSE;
  if (!handles.distinct().empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_system_error();
    attributes.reset(list);
    if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.distinct().data(),
                                   handles.distinct().size() * sizeof(HANDLE), nullptr, nullptr))
      return last_system_error();
    startup.lpAttributeList = attributes.get();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input();
    startup.StartupInfo.hStdOutput = handles.output();
    startup.StartupInfo.hStdError = handles.error();
    flags = EXTENDED_STARTUPINFO_PRESENT;
    inherit = TRUE;
  }

  PROCESS_INFORMATION created{};
  const BOOL ok = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags, nullptr,
                                 nullptr, &startup.StartupInfo, &created);
  if (!ok) return last_system_error();
  // The setup program runs on by itself; nothing of it is used again.
  const win32::KernelObject thread(created.hThread);
  const win32::KernelObject process(created.hProcess);
  return {};
}

}  // namespace platform
