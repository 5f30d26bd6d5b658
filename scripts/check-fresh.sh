#!/usr/bin/env bash
# Runs the README's two commands in a minimal Debian 12 root, as a new user would on
# a fresh machine, so that a package the tests take from this machine without
# installing it shows up here instead of on someone else's. Reports the first failure.
#
#   scripts/check-fresh.sh            scripts/run.sh, then scripts/test.sh
#   QUORVANE_TEST_STAGES, FUZZ_SECONDS are passed on to scripts/test.sh.
#
# The minimal root is made once with debootstrap (variant minbase) and kept outside
# the clone, in ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/fresh-root; every run starts
# from a new copy of it. The clone's files (tracked, and untracked ones that are not
# ignored) are copied in; build folders are not. Needs root (chroot, mounts).
# Too slow for CI: run it before closing any change that adds a dependency.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
(($# == 0)) || { echo "usage: $(basename "$0") (no arguments; --help for more)" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/fresh-root
base=$cache/base
root=$cache/run
start=$SECONDS

log() { echo "[check-fresh] $*" >&2; }
die() { log "$*"; exit 1; }
[[ $(id -u) -eq 0 ]] || die "needs root (debootstrap, chroot and mounts)"

# --- The machine's own Debian archive, never a host written here.
mirror=
for file in /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && grep -q 'debian-archive-keyring' "$file" || continue
  mirror=$(awk '/^URIs:/ { print $2; exit }' "$file")
  [[ $mirror == */debian ]] && break
done
if [[ -z $mirror && -f /etc/apt/sources.list ]]; then
  mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
fi
[[ -n $mirror ]] || die "no Debian archive found in this machine's apt sources"

# --- The minimal root, made once.
if [[ ! -f $base/.complete ]]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  log "making a minimal Debian 12 root from $mirror (once)"
  rm -rf "$base"
  mkdir -p "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; die "debootstrap failed"; }
  # The same archives as this machine: the main archive, its updates and security.
  rm -f "$base/etc/apt/sources.list"
  for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [[ -f $file ]] || continue
    if [[ $file == *.sources ]]; then grep -q 'debian-archive-keyring' "$file" || continue; fi
    cp "$file" "$base$file"
  done
  # As in container images: packages do not start their services inside the root
  # (nginx would take this machine's port 80); the tests start what they need.
  printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
  chmod 755 "$base/usr/sbin/policy-rc.d"
  touch "$base/.complete"
fi

# --- A new copy for this run, with the clone in it.
mounted=()
cleanup() {
  # Whatever the run left behind (a wine server, a virtual display) holds the mounts.
  local pid
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/root" 2>/dev/null) == "$root" ]] && kill -9 "${pid#/proc/}" 2>/dev/null || true
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
cleanup
rm -rf "$root"
log "copying the minimal root and the clone"
cp -a "$base" "$root"
mkdir -p "$root/root/quorvane"
(cd "$here" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$root/root/quorvane"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root shares this machine's network, and with it the X servers' abstract
# sockets: xvfb-run -a inside must not pick a display number that is taken outside.
for lock in /tmp/.X*-lock; do [[ -e $lock ]] && cp "$lock" "$root/tmp/"; done

for m in proc sys dev; do
  mount --rbind "/$m" "$root/$m"
  mount --make-rslave "$root/$m"
  mounted+=("$root/$m")
done

in_root() {  # in_root <label> <command...>: a login-like environment with nothing of ours
  local label=$1 t0=$SECONDS status=0
  shift
  log "$label: $*"
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${QUORVANE_TEST_STAGES:+QUORVANE_TEST_STAGES="$QUORVANE_TEST_STAGES"} \
    ${FUZZ_SECONDS:+FUZZ_SECONDS="$FUZZ_SECONDS"} \
    bash -c 'cd /root/quorvane && exec "$@"' bash "$@" || status=$?
  if ((status != 0)); then
    die "FAILED: $label ($*) with status $status after $((SECONDS - t0)) s"
  fi
  log "$label passed in $((SECONDS - t0)) s"
}

in_root "the demo" scripts/run.sh
in_root "every test" scripts/test.sh
log "both commands passed in a fresh root in $((SECONDS - start)) s"
