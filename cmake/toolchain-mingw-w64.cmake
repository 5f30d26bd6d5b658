# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# so std::thread and std::mutex work). The libraries come from a prefix built by
# scripts/build-windows-deps.sh; pass it as QUORVANE_WINDOWS_DEPS, or let the
# default pick the prefix that script built last.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quorvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quorvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quorvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quorvane_mingw}-windres)
set(CMAKE_AR ${quorvane_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${quorvane_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QUORVANE_WINDOWS_DEPS)
  if(DEFINED ENV{QUORVANE_WINDOWS_DEPS})
    set(QUORVANE_WINDOWS_DEPS "$ENV{QUORVANE_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(QUORVANE_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/quorvane/windows-deps/current")
  else()
    set(QUORVANE_WINDOWS_DEPS "$ENV{HOME}/.cache/quorvane/windows-deps/current")
  endif()
endif()
set(QUORVANE_WINDOWS_DEPS "${QUORVANE_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/build-windows-deps.sh)")
# try_compile projects see the toolchain file again but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${quorvane_mingw} "${QUORVANE_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config must see the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${QUORVANE_WINDOWS_DEPS}/lib/pkgconfig:${QUORVANE_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained executable: the C++ runtime, winpthreads and libgcc are linked
# in, so nothing has to be shipped beside it.
# _POSIX_THREAD_SAFE_FUNCTIONS: MinGW's localtime_r and gmtime_r, over localtime_s.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections -D_POSIX_THREAD_SAFE_FUNCTIONS")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections -D_POSIX_THREAD_SAFE_FUNCTIONS")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
