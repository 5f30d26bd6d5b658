#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages. Idempotent:
# quiet and quick when everything is already there.
#   scripts/install-deps.sh           Linux build, tests, demo
#   scripts/install-deps.sh windows   also the MinGW-w64 cross compiler and Wine
#   scripts/install-deps.sh bench     also the reference tools of the benchmarks
#   scripts/install-deps.sh fuzz      also clang and its sanitizer runtimes (libFuzzer)
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libglfw3-dev libimgui-dev libgl-dev libgl1-mesa-dri libfontconfig-dev fonts-dejavu-core
  libcurl4-openssl-dev libssl-dev openssl ca-certificates nlohmann-json3-dev libcpp-httplib-dev
  zlib1g-dev libbz2-dev libzstd-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
  zip unzip hyperfine time nginx-light curl
)
if [[ "${1:-}" == "bench" ]]; then
  packages+=(libarchive-tools python3)
fi
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [[ "${1:-}" == "windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 fonts-wine osslsigncode dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
