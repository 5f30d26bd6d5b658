#!/usr/bin/env bash
# Builds the static Windows libraries of the updater from Debian source packages
# with the MinGW-w64 cross compiler, into a prefix outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/windows-deps/<key>
# The key is made of the source versions, the compiler's version, the toolchain file
# and the recipe number below (raise it when a change here changes what is built),
# so the libraries are built again only when one of those changes. An interrupted
# build resumes with the library it stopped at. The prefix is
# printed on standard output (progress goes to standard error), and the link
# "current" beside it points at the prefix built last.
#
#   bzip2, zstd          archive entry decoding
#   curl                 HTTPS with Schannel; HTTP only, no other TLS, no extras
#   imgui                Dear ImGui with its Win32 and Direct3D 11 back ends
#   libstb               stb_truetype, which the toolkit reads font metrics with
#   googletest           the tests (from the googletest package's sources)
#   openssl, cpp-httplib the tests' local HTTPS server and test CA (not linked into
#                        the updater, whose TLS is Schannel's)
#   nlohmann/json        header-only, copied from nlohmann-json3-dev
# zlib is Debian's libz-mingw-w64-dev, found in the cross compiler's own folder.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
(($# == 0)) || { echo "usage: $(basename "$0") (no arguments; --help for more)" >&2; exit 2; }

recipe=1
jobs=${QUORVANE_BUILD_JOBS:-2}
mingw=x86_64-w64-mingw32
source_packages=(bzip2 libzstd curl imgui libstb openssl cpp-httplib)
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/windows-deps

log() { echo "[windows-deps] $*" >&2; }

# --- Debian sources: a private deb-src list derived from this machine's apt sources.
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$cache/sources"
apt_options=(
  -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o Debug::NoLocking=1
)
# The downloads land in folders of our own, which apt's unprivileged user cannot write.
[[ $(id -u) -eq 0 ]] && apt_options+=(-o APT::Sandbox::User=root)
derive_source_lists() {
  rm -f "$apt_dir/sources.d/"*
  local n=0 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    # Only the machine's Debian archives: other vendors' repositories carry no sources we use.
    grep -q 'debian-archive-keyring' "$file" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.d/$n.sources"
    n=$((n + 1))
  done
  if [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt_dir/sources.d/$n.list" || true
  fi
  [[ -n $(cat "$apt_dir/sources.d/"* 2>/dev/null) ]] || { log "no Debian apt sources found on this machine"; exit 1; }
}
derive_source_lists
log "updating the source package index"
apt-get "${apt_options[@]}" -qq update >&2

# Fetches and unpacks one source package, newest version first; a version whose
# files a mirror does not (yet) serve is skipped. Prints "<package> <version>".
fetch_source() {
  local package=$1 version dir
  for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | sort -r -V -u); do
    dir=$cache/sources/$package-$version
    if [[ ! -f $dir/.unpacked ]]; then
      rm -rf "$dir" && mkdir -p "$dir/download"
      if ! (cd "$dir/download" && apt-get "${apt_options[@]}" -qq --download-only source "$package=$version" >&2 2>/dev/null); then
        rm -rf "$dir"
        continue
      fi
      dpkg-source --no-check -x "$dir"/download/*.dsc "$dir/tree" >/dev/null
      touch "$dir/.unpacked"
    fi
    echo "$package $version"
    return 0
  done
  log "no version of the source package $package could be fetched"
  exit 1
}

versions=()
for package in "${source_packages[@]}"; do
  versions+=("$(fetch_source "$package")")
done
versions+=("googletest $(dpkg-query -W -f='${Version}' googletest)")
versions+=("nlohmann-json3-dev $(dpkg-query -W -f='${Version}' nlohmann-json3-dev)")
versions+=("gcc $($mingw-gcc-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)")
key=$( (echo "recipe $recipe"; printf '%s\n' "${versions[@]}"; cat "$here/cmake/toolchain-mingw-w64.cmake") |
  sha256sum | cut -c1-16)
prefix=$cache/$key

src_of() { echo "$cache/sources/$1-$(printf '%s\n' "${versions[@]}" | awk -v p="$1" '$1 == p {print $2}')/tree"; }

if [[ -f $prefix/.complete ]]; then
  log "up to date: $prefix"
  ln -sfn "$key" "$cache/current"
  echo "$prefix"
  exit 0
fi

# In the cache rather than the shared /tmp, where cleaners may remove it mid-build.
work=$cache/build-$key
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
cflags="-O2 -ffunction-sections -fdata-sections"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-w64.cmake" -DQUORVANE_WINDOWS_DEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DBUILD_SHARED_LIBS=OFF)

build_bzip2() {
  local src out=$work/bzip2
  src=$(src_of bzip2)
  mkdir -p "$out"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $mingw-gcc-posix $cflags -D_FILE_OFFSET_BITS=64 -c "$src/$f.c" -o "$out/$f.o"
  done
  $mingw-gcc-ar-posix rcs "$prefix/lib/libbz2.a" "$out"/*.o
  cp "$src/bzlib.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/bzip2.pc" <<PC
prefix=$prefix
Name: bzip2
Description: bzip2 compression library
Version: ${bzip2_version%%-*}
Libs: -L\${prefix}/lib -lbz2
Cflags: -I\${prefix}/include
PC
}

build_zstd() {
  cmake -S "$(src_of libzstd)/build/cmake" -B "$work/zstd" "${toolchain[@]}" -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF >&2
  cmake --build "$work/zstd" -j "$jobs" >&2
  cmake --install "$work/zstd" >&2
}

build_curl() {
  # Schannel only: trust is the Windows certificate store, and nothing of the
  # build machine's TLS stack comes along. HTTP only, no compression, no IDN, no PSL.
  cmake -S "$(src_of curl)" -B "$work/curl" "${toolchain[@]}" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF -DCURL_DISABLE_ALTSVC=ON \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_ENABLE_EXPORT_TARGET=ON -DPICKY_COMPILER=OFF >&2
  cmake --build "$work/curl" -j "$jobs" >&2
  cmake --install "$work/curl" >&2
}

build_imgui() {
  local src out=$work/imgui
  src=$(src_of imgui)
  mkdir -p "$out" "$prefix/include/imgui/backends"
  for f in imgui imgui_draw imgui_tables imgui_widgets backends/imgui_impl_win32 backends/imgui_impl_dx11; do
    $mingw-g++-posix $cflags -std=c++17 -I"$src" -c "$src/$f.cpp" -o "$out/$(basename "$f").o"
  done
  $mingw-gcc-ar-posix rcs "$prefix/lib/libimgui.a" "$out"/*.o
  cp "$src"/imgui.h "$src"/imconfig.h "$src"/imgui_internal.h "$src"/imstb_*.h "$prefix/include/imgui/"
  cp "$src"/backends/imgui_impl_win32.h "$src"/backends/imgui_impl_dx11.h "$prefix/include/imgui/backends/"
  # The same layout and name as Debian's libimgui-dev, so <imgui.h> and
  # <backends/...> resolve alike on both systems.
  cat >"$prefix/lib/pkgconfig/imgui.pc" <<PC
prefix=$prefix
Name: imgui
Description: Dear ImGui with the Win32 and Direct3D 11 back ends
Requires: stb
Version: $(printf '%s\n' "${versions[@]}" | awk '$1 == "imgui" {print $2}')
Libs: -L\${prefix}/lib -limgui -ld3d11 -ld3dcompiler -ldxgi -lgdi32 -limm32 -ldwmapi
Cflags: -I\${prefix}/include/imgui
PC
}

build_stb() {
  local src
  src=$(src_of libstb)
  mkdir -p "$work/stb" "$prefix/include/stb"
  $mingw-gcc-posix $cflags -c "$src/stb_rect_pack_truetype.c" -o "$work/stb/stb.o"
  $mingw-gcc-ar-posix rcs "$prefix/lib/libstb.a" "$work/stb/stb.o"
  cp "$src/stb_truetype.h" "$src/stb_rect_pack.h" "$prefix/include/stb/"
  # Debian's layout: <stb/stb_truetype.h> and <stb_truetype.h> both resolve.
  cat >"$prefix/lib/pkgconfig/stb.pc" <<PC
prefix=$prefix
Name: stb
Description: stb_truetype and stb_rect_pack
Version: 0.0
Libs: -L\${prefix}/lib -lstb
Cflags: -I\${prefix}/include -I\${prefix}/include/stb
PC
}

build_googletest() {
  cmake -S /usr/src/googletest -B "$work/googletest" "${toolchain[@]}" -DBUILD_GMOCK=ON >&2
  cmake --build "$work/googletest" -j "$jobs" >&2
  cmake --install "$work/googletest" >&2
}

build_openssl() {
  # Configured in a copy: OpenSSL builds in its source tree.
  cp -r "$(src_of openssl)" "$work/openssl"
  (cd "$work/openssl" &&
    CC=$mingw-gcc-posix AR=$mingw-gcc-ar-posix RANLIB=$mingw-gcc-ranlib-posix RC=$mingw-windres \
      ./Configure mingw64 no-shared no-asm no-tests no-engine no-module no-legacy no-dso \
      --prefix="$prefix" --libdir=lib -O2 >&2 &&
    make -j "$jobs" build_libs >&2 && make install_dev >&2)
}

install_cpp_httplib() {
  # Header-only in its upstream form; Debian's package splits it into a library.
  cp "$(src_of cpp-httplib)/httplib.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library
Version: $(printf '%s\n' "${versions[@]}" | awk '$1 == "cpp-httplib" {print $2}')
Requires: openssl
Libs: -lws2_32 -lcrypt32 -lcryptui
Cflags: -I\${prefix}/include -DCPPHTTPLIB_OPENSSL_SUPPORT
PC
}

install_json() {
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake" "$prefix/share/pkgconfig"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  sed "s#-I/usr/include#-I$prefix/include#" /usr/share/pkgconfig/nlohmann_json.pc >"$prefix/share/pkgconfig/nlohmann_json.pc"
}

bzip2_version=$(printf '%s\n' "${versions[@]}" | awk '$1 == "bzip2" {print $2}')
for step in bzip2 zstd curl imgui stb googletest openssl; do
  [[ -f $prefix/.built-$step ]] && continue
  log "building $step"
  "build_$step"
  touch "$prefix/.built-$step"
done
install_cpp_httplib
install_json
printf '%s\n' "${versions[@]}" >"$prefix/VERSIONS"
touch "$prefix/.complete"
ln -sfn "$key" "$cache/current"
log "built: $prefix"
echo "$prefix"
