// Settings of the whole process, made before main runs. Nothing calls into this
// file; the platform library's link names quorvane_process_defaults so that it is
// always linked in.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

struct ProcessDefaults {
  ProcessDefaults() {
    // The updater is typically started from a download folder, where anyone's files
    // may lie beside it: DLLs loaded at run time (by DirectWrite, Schannel, WinVerifyTrust)
    // come from System32 only, never from the application's folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // In the C runtime's text mode every "\n" would become "\r\n"; the log lines are
    // to reach a redirection byte for byte as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
};

const ProcessDefaults process_defaults;

}  // namespace

extern "C" {

// Declared extern first: a const variable would otherwise have internal linkage.
extern const int quorvane_process_defaults;
const int quorvane_process_defaults = 1;

// The DLLs the executable imports are loaded before any of our code runs, so the
// call above cannot cover them; the load configuration's DependentLoadFlags (the
// field MinGW's headers still call Reserved1) tells the loader to take them from
// System32 as well. The linker points the image's load configuration directory at
// this symbol.
extern const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 load_configuration() {
  IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
  config.Size = sizeof config;
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return config;
}
// constinit: the loader reads it before any initialiser could run.
constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = load_configuration();

}
