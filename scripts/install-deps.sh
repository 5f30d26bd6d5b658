#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages. Idempotent:
# quiet and quick when everything is already there.
#   scripts/install-deps.sh           Linux build, tests, demo
#   scripts/install-deps.sh windows   also the MinGW-w64 cross compiler and Wine
#   scripts/install-deps.sh bench     also the reference tools of the benchmarks
#   scripts/install-deps.sh fuzz      also clang and its sanitizer runtimes (libFuzzer)
#   scripts/install-deps.sh s3        also the S3 store of the publishing tests (Ceph's
#                                     RADOS Gateway, a monitor, a manager and an OSD)
#                                     and the release tool's S3 client (awscli)
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done
case $#:${1-} in 0: | 1:windows | 1:bench | 1:fuzz | 1:s3) ;; *) echo "usage: install-deps.sh [windows | bench | fuzz | s3]" >&2; exit 2 ;; esac

packages=(
  build-essential cmake pkg-config git
  libglfw3-dev libx11-dev libxext-dev libimgui-dev libfontconfig-dev
  # OpenGL for the benchmarks' bare window only: the updater draws in software.
  libgl-dev libgl1-mesa-dri
  # The screen on the accessibility bus (ATK and its AT-SPI bridge); the bus itself
  # and a real AT-SPI client for the tests.
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core dbus-daemon python3-pyatspi
  # The screen reader the tests listen to (Orca, speaking through speech-dispatcher
  # and espeak-ng), and the GTK window it is first tried on.
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng python3-gi gir1.2-gtk-3.0
  # DejaVu is the sans-serif face; the frame tests also draw a CJK version text,
  # which needs a fallback face that holds it (WenQuanYi Micro Hei: the smallest).
  fonts-dejavu-core fonts-wqy-microhei
  libcurl4-openssl-dev libssl-dev openssl ca-certificates nlohmann-json3-dev libcpp-httplib-dev
  zlib1g-dev libbz2-dev libzstd-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
  # The window tests' watcher of the start-up's first picture.
  libxdamage-dev
  zip unzip libarchive-tools hyperfine time nginx-light curl libfaketime python3
)
if [[ "${1:-}" == "bench" ]]; then
  # GTK 3: the native toolkit's window that the first screen and idle memory are set beside.
  packages+=(python3 libgtk-3-dev)
fi
if [[ "${1:-}" == "fuzz" ]]; then
  # libarchive: the second reader that the differential ZIP fuzz target compares with.
  packages+=(clang libclang-rt-14-dev libarchive-dev)
fi
if [[ "${1:-}" == "s3" ]]; then
  packages+=(radosgw ceph-mon ceph-mgr ceph-osd ceph-common awscli)
fi
if [[ "${1:-}" == "windows" ]]; then
  # python3 serves the timestamp authority of the signed test programs.
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 fonts-wine osslsigncode python3 dpkg-dev)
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
# Another installation (an unattended upgrade, a second script) holds apt's locks
# for a while: wait for it instead of failing at once.
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)

# A fresh machine may have no package lists yet, and a stale list names versions
# the archive no longer has. An update renames new lists into their folder, so the
# folder's own time is that of the last update (the lists' times may be the archive's).
lists_fresh() {
  [[ -n $(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -print -quit 2>/dev/null) ]] &&
    [[ -n $(find /var/lib/apt/lists -maxdepth 0 -mmin -1440 2>/dev/null) ]]
}
# DPkg::Lock::Timeout covers the installation's locks; the lists' lock of an update
# is not covered by it on every apt, so an update that finds it taken waits and tries again.
update_lists() {
  local attempt err
  for attempt in $(seq 60); do
    if err=$("${apt_get[@]}" update -qq 2>&1); then return 0; fi
    grep -qi 'lock' <<<"$err" || { echo "$err" >&2; return 1; }
    ((attempt == 1)) && echo "Waiting for another package installation to finish..." >&2
    sleep 10
  done
  echo "$err" >&2
  return 1
}
updated=0
if ! lists_fresh; then
  update_lists
  updated=1
fi
if ! "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  # The lists were recent but the archive moved on since: once more with new lists.
  ((updated == 0)) || exit 1
  update_lists
  "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
