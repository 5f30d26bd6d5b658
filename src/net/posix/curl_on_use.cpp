// libcurl, loaded when a transfer starts and unloaded when the last one has ended.
//
// Linked as usual, libcurl brings its whole dependency tree of a desktop system into
// the process at start (on Debian 22 libraries more: GnuTLS through RTMP and LDAP,
// Kerberos, SSH, SASL; GnuTLS sets itself up on load), before the first
// frame, and keeps it for all the time the window then sits idle. The updater needs
// libcurl only while the version record or the archive is on its way. These
// definitions stand in for the few libcurl functions the program calls, so its code
// calls libcurl as usual: the first handle made loads and initialises the library,
// the last one cleaned up takes it down and unloads it with what it had loaded.
//
// One thing may outlive a handle: libcurl's resolver thread, left running when a
// transfer is stopped while a name is still being looked up. After an ending that
// may have been such a one the library stays loaded for the rest of the process, so
// that the thread never returns into unloaded code.
#define CURL_DISABLE_TYPECHECK  // the functions below, not the type-checking macros
#include <curl/curl.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

struct Library {
  void* handle = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  void (*global_cleanup)() = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
};

std::mutex mutex;
Library library;  // set while `users` > 0 or `kept`; only then read without the lock
int users = 0;
bool kept = false;

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Loads and initialises libcurl for one more user, unless it is there already.
bool acquire() {
  std::lock_guard lock(mutex);
  if (library.handle != nullptr) {
    ++users;
    return true;
  }
  // The soname of libcurl's current ABI, as the program would have been linked to.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  Library loaded;
  loaded.handle = handle;
  const bool complete = resolve(handle, "curl_global_init", loaded.global_init) &&
                        resolve(handle, "curl_global_cleanup", loaded.global_cleanup) &&
                        resolve(handle, "curl_easy_init", loaded.easy_init) &&
                        resolve(handle, "curl_easy_cleanup", loaded.easy_cleanup) &&
                        resolve(handle, "curl_easy_perform", loaded.easy_perform) &&
                        resolve(handle, "curl_easy_setopt", loaded.easy_setopt) &&
                        resolve(handle, "curl_easy_getinfo", loaded.easy_getinfo) &&
                        resolve(handle, "curl_easy_strerror", loaded.easy_strerror);
  if (!complete || loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    dlclose(handle);
    return false;
  }
  library = loaded;
  ++users;
  return true;
}

void release() {
  std::lock_guard lock(mutex);
  if (--users > 0 || kept) return;
  library.global_cleanup();
  dlclose(library.handle);
  library = {};
  // What the transfer freed (the trust store's certificates among it) lies between
  // what OpenSSL keeps for the process; the free pages between go back to the system.
  malloc_trim(0);
}

}  // namespace

extern "C" {

// Initialised with the first handle; a library that cannot be loaded shows as a
// handle that cannot be made, which callers treat as they treat a failed init.
CURLcode curl_global_init(long) { return CURLE_OK; }
void curl_global_cleanup() {}

CURL* curl_easy_init() {
  if (!acquire()) return nullptr;
  CURL* handle = library.easy_init();
  if (handle == nullptr) release();
  return handle;
}

void curl_easy_cleanup(CURL* handle) {
  if (handle == nullptr) return;
  library.easy_cleanup(handle);
  release();
}

CURLcode curl_easy_perform(CURL* handle) {
  const CURLcode result = library.easy_perform(handle);
  // Ended from outside (a callback, a time limit) before the name of its one request
  // had been looked up, or after a redirect, whose lookup cannot be told apart from
  // the first one's: the resolver thread may still be running.
  if (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t lookup = 0;
    long redirects = 0;
    const bool looked_up = library.easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &lookup) == CURLE_OK &&
                           library.easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
                           lookup > 0 && redirects == 0;
    if (!looked_up) {
      std::lock_guard lock(mutex);
      kept = true;
    }
  }
  return result;
}

// The value's type follows from the option's number, as libcurl itself reads it.
// Weak, so that a test program may watch the options on their way to libcurl.
__attribute__((weak)) CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  std::va_list values;
  va_start(values, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = library.easy_setopt(handle, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = library.easy_setopt(handle, option, va_arg(values, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    result = library.easy_setopt(handle, option, va_arg(values, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = library.easy_setopt(handle, option, va_arg(values, curl_off_t));
  } else {
    result = library.easy_setopt(handle, option, va_arg(values, void*));
  }
  va_end(values);
  return result;
}

// Every item is read into a pointer the caller gives.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  std::va_list values;
  va_start(values, info);
  void* into = va_arg(values, void*);
  va_end(values);
  return library.easy_getinfo(handle, info, into);
}

// libcurl's texts live in the library, which may be gone once the handle is: the
// text is kept here, per thread, until the next call.
const char* curl_easy_strerror(CURLcode code) {
  thread_local char text[256];
  if (!acquire()) {
    std::snprintf(text, sizeof text, "libcurl error %d (libcurl could not be loaded)", static_cast<int>(code));
    return text;
  }
  std::snprintf(text, sizeof text, "%s", library.easy_strerror(code));
  release();
  return text;
}

}  // extern "C"
