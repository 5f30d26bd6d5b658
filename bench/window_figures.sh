#!/usr/bin/env bash
# What a user of the window feels, each against its yardstick, in one virtual display
# and against one local nginx, ours and the yardstick in turn, pair by pair:
# - the first complete screen (texts and button drawn, maximized), from the start of
#   the process, against a bare GLFW window of the same kind (bench/bare_window.c)
#   clearing to the same background;
# - resident memory of the idle window with the version shown, against the same
#   bare window (from /proc/<pid>/smaps_rollup, 3 s after the first screen);
# - both of these also against a GTK 3 window showing the same screen
#   (bench/gtk_window.c), the updater, the GTK window and the bare window in turn:
#   private (USS), private dirty, proportional (PSS) and resident (RSS) memory. What
#   other programs map of the same libraries lowers USS and PSS of both, so these
#   figures mean most with nothing else running;
# - the archive download through the window, its button pressed, timed from the
#   archive file's creation until the hand-off's first line, against `curl -o`
#   fetching the same file from the same nginx. The window draws in software, so
#   this also shows what drawing the progress costs the transfer on the same cores.
#   bench/window_figures.sh [size in MiB, default 1024] [--wine | --version-texts]
# Builds the updater for the local server's origin in build/bench-window (only the
# build settings change between runs). Needs what bench/download_bench.sh needs, and
# Xvfb, openbox, xdotool and ImageMagick. SCREEN_RUNS pairs of the first two (default
# 9), DOWNLOAD_RUNS pairs of the download (default 5); SCREEN_ONLY=1 stops after the
# first screen and the memory.
# --wine: the same figures for the Windows build under Wine, cross-built in
# build/bench-window-windows (the libraries of scripts/build-windows-deps.sh), against
# a bare Win32 window with a Direct3D 11 swap chain (bench/bare_window_win32.cpp),
# this run's CA added to the Wine prefix's roots.
# --version-texts: instead, the download through the window with a version text of
# one letter and 500,000 combining marks beside the same download with a plain
# version, in turn (DOWNLOAD_RUNS pairs): what a hostile text costs the transfer.
# With BENCH_SCREENSHOTS set to a folder, the window's last screen before the press
# with that text is kept there.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
wine_mode=${2:-}
runs=${DOWNLOAD_RUNS:-5}

serve_log=$(mktemp)
server_pid=""
. tests/gui/desktop.sh
. tools/window-driver.sh
cleanup() {
  stop_desktop
  [[ $wine_mode == --wine ]] && { wineserver -k 2>/dev/null || true; }
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -f "$serve_log"
}
trap cleanup EXIT

# The server, its CA and the served file, from the download benchmark's own set-up.
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target bench_download_run >/dev/null
SERVE_ONLY=1 bench/download_bench.sh build/linux-release "$size_mib" >"$serve_log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do grep -q '^serving' "$serve_log" && break; sleep 0.1; done
grep -q '^serving' "$serve_log" || { cat "$serve_log" >&2; exit 1; }
ca=$(sed -n 's/^SSL_CERT_FILE=//p' "$serve_log")
work=$(dirname "$ca")
url=$(sed -n 's/^curl: .* \(https:[^ ]*\)$/\1/p' "$serve_log")
origin=${url%/downloads/*}
# serve_version <text>: the version record the next start of the updater reads (the
# text through a pipe: a hostile one is longer than a program's argument may be).
serve_version() {
  printf '%s' "$1" | python3 -c 'import json, sys
sys.stdout.write(json.dumps({"latest_version": sys.stdin.read()}, ensure_ascii=False))' >"$work/www/version.json"
  chmod a+r "$work/www/version.json"
}
serve_version 9.9.9

build=build/bench-window
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
  -DQUORVANE_UPDATE_SERVER_ORIGIN="$origin" >/dev/null
targets=(quorvane-updater bench_bare_window bench_first_screen_probe)
# The GTK yardstick is there when GTK 3's headers were found (scripts/install-deps.sh bench).
grep -q '^BENCH_GTK3_FOUND:INTERNAL=1' "$build/CMakeCache.txt" && targets+=(bench_gtk_window)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
# The version check trusts what a real system trusts (the whole bundle of the
# system's roots, whose parsing is part of the memory) plus this run's CA.
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$work/trust.pem" 2>/dev/null || cp "$ca" "$work/trust.pem"
ca=$work/trust.pem

export SSL_CERT_FILE=$ca TMPDIR=$work
# What runs: the updater and its yardstick, and where the updater's archive lands.
updater=("$build/src/quorvane-updater")
bare=("$build/bench/bench_bare_window" Bare)
archive=$work/Quorvane_Update.zip
if [[ $wine_mode == --wine ]]; then
  wbuild=build/bench-window-windows
  prefix=$(scripts/build-windows-deps.sh)
  cmake -S . -B "$wbuild" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQUORVANE_WINDOWS_DEPS="$prefix" -DZLIB_USE_STATIC_LIBS=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
    -DQUORVANE_UPDATE_SERVER_ORIGIN="$origin" >/dev/null
  cmake --build "$wbuild" -j "$(nproc)" --target quorvane-updater >/dev/null
  cxx=(x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static)
  "${cxx[@]}" bench/bare_window_win32.cpp -ld3d11 -mwindows -o "$wbuild/bare_window_win32.exe"
  "${cxx[@]}" -Isrc tools/trust-ca/main.cpp -lcrypt32 -o "$wbuild/trust_root.exe"
  export WINEPREFIX=$PWD/$wbuild/wine-prefix LC_ALL=C.UTF-8
  run=tests/windows/wine-run.sh
  openssl x509 -in "$(sed -n 's/^SSL_CERT_FILE=//p' "$serve_log")" -outform DER -out "$work/ca.der"
  "$run" "$wbuild/trust_root.exe" "$(winepath -w "$work/ca.der")" >/dev/null
  updater=("$run" "$wbuild/src/quorvane-updater.exe")
  bare=("$run" "$wbuild/bare_window_win32.exe" Bare)
  archive=$(winepath -u "$("$run" cmd /c echo %TEMP% | tr -d '\r')")/Quorvane_Update.zip
  # One wine server for the whole run, started in the virtual display below.
  wineserver -k 2>/dev/null || true
  wineserver -w
fi
start_desktop
pointer_aside
[[ $wine_mode == --wine ]] && wineserver -p

# One download through the window: prints the seconds from the archive file's
# creation (when the response head has arrived; the press and the connection before
# it are not counted) to the first line the hand-off writes (the archive is complete
# then; it is random bytes, so the hand-off fails and the window stays, and is closed
# here).
# The last run's archive is left for the updater to replace, as curl's file is removed
# just before curl writes anew: on a virtual machine whose freed memory goes back to
# the host within seconds, a file written into memory freed long before costs several
# times as much as one written into memory freed a moment ago, whoever writes it.
through_window() {
  local out="$work/updater.out" pid
  : >"$out"
  "${updater[@]}" >"$out" 2>&1 &
  pid=$!
  wait_for_screen 30 shows_button "$work/screen.png" || { echo "no button" >&2; kill "$pid"; return 1; }
  sleep 1  # the version has arrived and the maximized size has settled
  wait_for_screen 10 shows_button "$work/screen.png"
  # Polled from one process, started before the press so that it sees the archive
  # appear: a shell loop would start a process per look.
  rm -f "$work/polling"
  python3 - "$archive" "$out" "$work/polling" >"$work/took" <<'PY' &
import os, sys, time
archive, out, polling = sys.argv[1:]
give_up = time.monotonic() + 300
def wait(ready):
    while not ready():
        if time.monotonic() > give_up:
            sys.exit("the download through the window did not finish in 300 s")
        time.sleep(0.002)
def identity():  # the file's inode and size; a new file may reuse the inode, never the size
    try:
        st = os.stat(archive)
        return st.st_ino, st.st_size
    except FileNotFoundError:
        return None
before = identity()
def replaced():
    now = identity()
    return now is not None and (before is None or now[0] != before[0] or now[1] < before[1])
open(polling, "w").close()
wait(replaced)
start = time.monotonic()
wait(lambda: os.path.getsize(out) > 0)
print(f"{time.monotonic() - start:.3f}")
PY
  local poller=$!
  while [[ ! -e $work/polling ]]; do sleep 0.01; done
  press_button "$work/screen.png"
  wait "$poller" || true
  cat "$work/took"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
}
with_curl() {
  local start end
  rm -f "$work/out/curl.zip"  # a fresh file, as the window's is
  start=$(date +%s.%N)
  curl -s -o "$work/out/curl.zip" --cacert "$ca" "$url"
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}

# summarise_downloads <MiB> <name a> <name b> "<a's seconds>" "<b's seconds>" [goal]:
# the medians of the pairs run in turn, and the median of their throughput ratios.
summarise_downloads() {
  python3 - "$@" <<'PY'
import statistics, sys
size, a_name, b_name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
a = [float(x) for x in sys.argv[4].split()]
b = [float(x) for x in sys.argv[5].split()]
goal = sys.argv[6] if len(sys.argv) > 6 else ""
ma, mb = statistics.median(a), statistics.median(b)
ratio = statistics.median(y / x for x, y in zip(a, b))
print(f"{len(a)} pairs, in turn; median wall: {a_name} {ma:.3f} s ({size / ma:.0f} MiB/s), {b_name} {mb:.3f} s ({size / mb:.0f} MiB/s)")
print(f"pair ratios {b_name}/{a_name}: " + " ".join(f"{y / x:.3f}" for x, y in zip(a, b)))
print(f"throughput {a_name}/{b_name} {ratio:.3f}, the median of the pairs{goal}")
PY
}

if [[ $wine_mode == --version-texts ]]; then
  marks=$(python3 -c 'print("4" + "\u0301" * 500000 + ".0.1")')
  plain=() hostile=()
  for _ in $(seq "$runs"); do
    serve_version 9.9.9
    plain+=("$(through_window)")
    serve_version "$marks"
    hostile+=("$(through_window)")
    # What the window showed before its button was pressed, to look at.
    [[ -n ${BENCH_SCREENSHOTS:-} ]] && cp "$work/screen.png" "$BENCH_SCREENSHOTS/window-with-combining-marks.png"
  done
  echo "version texts: one letter and 500,000 combining marks (marks), 9.9.9 (plain)"
  summarise_downloads "$size_mib" marks plain "${hostile[*]}" "${plain[*]}" " (goal: >= 0.95)"
  exit 0
fi

# The first screen and the settled memory: "<ms> <Rss> <Pss> <Anonymous> <CPU ms> <USS>
# <Private_Dirty>" a run (memory in KiB), the updater and its yardsticks in turn. A
# first run of each is thrown away: it fills the caches that every later start reads
# (GTK's first start after boot builds some of its own and is several times larger).
screen_runs=${SCREEN_RUNS:-9}
probe=$build/bench/bench_first_screen_probe
gtk=()
[[ $wine_mode != --wine && -x $build/bench/bench_gtk_window ]] && gtk=("$build/bench/bench_gtk_window" Gtk 9.9.9)
"$probe" Quorvane 2000 0 "${updater[@]}" >/dev/null  # warm-up: caches, shaders
"$probe" Bare 0 0 "${bare[@]}" >/dev/null
((${#gtk[@]})) && "$probe" Gtk 2000 0 "${gtk[@]}" >/dev/null
screen_ours=() screen_bare=() screen_gtk=()
for _ in $(seq "$screen_runs"); do
  screen_ours+=("$("$probe" Quorvane 2000 3 "${updater[@]}" | tr ' ' ,)")
  ((${#gtk[@]})) && screen_gtk+=("$("$probe" Gtk 2000 3 "${gtk[@]}" | tr ' ' ,)")
  screen_bare+=("$("$probe" Bare 0 3 "${bare[@]}" | tr ' ' ,)")
done
python3 - "${screen_ours[*]}" "${screen_bare[*]}" "${screen_gtk[*]}" <<'PY'
import statistics, sys
def runs(arg): return [[float(v) for v in run.split(",")] for run in arg.split()]
ours, bare, gtk = runs(sys.argv[1]), runs(sys.argv[2]), runs(sys.argv[3])
def med(runs, i): return statistics.median(r[i] for r in runs)
def mib(runs, i): return f"{med(runs, i) / 1024:.1f}"
ratios = [o[0] / b[0] for o, b in zip(ours, bare)]
print(f"first screen: {len(ours)} pairs, in turn; median: updater {med(ours, 0):.0f} ms, bare window {med(bare, 0):.0f} ms")
print("pair ratios updater/bare: " + " ".join(f"{r:.2f}" for r in ratios))
print(f"first screen updater/bare {statistics.median(ratios):.2f}, the median of the pairs (goal: <= 1.20)")
cpu = [o[4] / b[4] for o, b in zip(ours, bare) if b[4] > 0]
if cpu:
    print(f"CPU time of all threads up to the first screen: median updater {med(ours, 4):.0f} ms, bare window {med(bare, 4):.0f} ms;"
          f" updater/bare {statistics.median(cpu):.2f}, the median of the pairs")
mem = [o[1] / b[1] for o, b in zip(ours, bare)]
print(f"idle memory, version shown: median resident updater {mib(ours, 1)} MiB, bare window {mib(bare, 1)} MiB"
      f" (proportional {mib(ours, 2)} / {mib(bare, 2)} MiB, private {mib(ours, 5)} / {mib(bare, 5)} MiB,"
      f" anonymous {mib(ours, 3)} / {mib(bare, 3)} MiB)")
print(f"idle memory updater/bare {statistics.median(mem):.2f}, the median of the pairs (goal: <= 1.20)")
if gtk:
    def pairs(i): return [o[i] / g[i] for o, g in zip(ours, gtk) if g[i] > 0]
    screen = pairs(0)
    print(f"first screen vs GTK 3: {len(screen)} pairs, in turn; median: updater {med(ours, 0):.0f} ms, GTK 3 window {med(gtk, 0):.0f} ms")
    print("pair ratios updater/GTK: " + " ".join(f"{r:.2f}" for r in screen))
    print(f"first screen updater/GTK {statistics.median(screen):.2f}, the median of the pairs (goal: <= 0.70)")
    print(f"CPU time of all threads up to the first screen: median updater {med(ours, 4):.0f} ms, GTK 3 window {med(gtk, 4):.0f} ms;"
          f" updater/GTK {statistics.median(pairs(4)):.2f}, the median of the pairs")
    print(f"idle memory vs GTK 3, version shown, medians updater / GTK 3 window: private (USS) {mib(ours, 5)} / {mib(gtk, 5)} MiB,"
          f" private dirty {mib(ours, 6)} / {mib(gtk, 6)} MiB, proportional (PSS) {mib(ours, 2)} / {mib(gtk, 2)} MiB,"
          f" resident (RSS) {mib(ours, 1)} / {mib(gtk, 1)} MiB")
    print(f"idle memory updater/GTK: USS {statistics.median(pairs(5)):.2f}, private dirty {statistics.median(pairs(6)):.2f},"
          f" PSS {statistics.median(pairs(2)):.2f}, RSS {statistics.median(pairs(1)):.2f}, the medians of the pairs (goal: USS and PSS <= 1)")
PY
[[ -n ${SCREEN_ONLY:-} ]] && exit 0

# A virtual machine that hands freed memory back to its host soon after it is freed
# makes every write into memory freed earlier than that cost several times as much,
# which the pairs then show as noise of either side.
reporting=/sys/module/page_reporting/parameters/page_reporting_delay_ms
if [[ -r $reporting ]]; then
  echo "note: freed memory goes back to the host after $(cat "$reporting") ms (free page reporting);" \
    "pairs that write into memory freed earlier than that are slowed"
fi
ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(through_window)")
  theirs+=("$(with_curl)")
done
cmp "$work/www/downloads/Quorvane_Setup.zip" "$archive"
summarise_downloads "$size_mib" window curl "${ours[*]}" "${theirs[*]}"
