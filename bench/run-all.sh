#!/usr/bin/env bash
# Runs every benchmark against its reference in the same run and writes
# docs/PERFORMANCE.md. Takes a while (about 20 minutes; the 4 GiB archive alone
# needs a few GiB of free disk).
#   bench/run-all.sh [--quick]     --quick: smaller files, fewer runs
set -euo pipefail
cd "$(dirname "$0")/.."
quick=${1:-}
if [[ $quick == --quick ]]; then
  download_mib=256
  extract_total=$((256 << 20))
  big_total=$((512 << 20))
  export RUNS=3 DOWNLOAD_RUNS=3
else
  download_mib=1024
  extract_total=$((1 << 30))
  big_total=$((4 << 30))
  export RUNS=${RUNS:-5}
fi

scripts/install-deps.sh
scripts/install-deps.sh bench
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target quorvane-updater bench_message_rate bench_frame \
  bench_download_run bench_extract_make_archive bench_extract_run bench_extract_run_signed >/dev/null
build=$PWD/build/linux-release
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

step() { echo "== $1" >&2; }
pick() { grep -m1 -E "$1" "$2" 2>/dev/null || echo "(not measured${3:+: $3})"; }
no_windows_build="needs the Windows build, which scripts/test-windows.sh makes"

step "download, ours vs curl (${download_mib} MiB)"
bench/download_bench.sh "$build" "$download_mib" >"$log/download" 2>&1 || true

step "the window: first screen and idle memory vs a GTK 3 window and a bare window, download vs curl (${download_mib} MiB)"
bench/window_figures.sh "$download_mib" >"$log/window" 2>&1 || true

step "the window: the download with a version text of 500,000 combining marks vs a plain one (200 MiB)"
bench/window_figures.sh 200 --version-texts >"$log/window-version-texts" 2>&1 || true

step "extraction, ours vs unzip (10,000 entries), then ours vs bsdtar and unzip in turn"
work=$(mktemp -d)
BENCH_WORK=$work bench/extract_bench.sh "$build" 10000 "$extract_total" >"$log/extract" 2>&1 || true
if [[ -f $work/Quorvane_Update.zip ]]; then
  bench/extract_pairs.sh "$build" "$work/Quorvane_Update.zip" >"$log/extract-pairs" 2>&1 || true
fi
rm -rf "$work"

step "extraction of a ZIP of a real tree of this machine, ours vs bsdtar and unzip in turn"
work=$(mktemp -d)
bench/make_tree_archive.sh "$work/tree.zip" >"$log/extract-tree" 2>&1 &&
  bench/extract_pairs.sh "$build" "$work/tree.zip" >>"$log/extract-tree" 2>&1 || true
rm -rf "$work"

step "extraction with the archive signature check, on vs off (10,000 entries)"
bench/extract_signed_bench.sh "$build" 10000 "$extract_total" >"$log/extract-signed" 2>&1 || true

step "peak memory, $((big_total >> 20)) MiB archive"
work=$(mktemp -d)
BENCH_WORK=$work RUNS=1 bench/extract_bench.sh "$build" 10000 "$big_total" >"$log/extract-big" 2>&1 || true
rm -rf "$work"

step "idle CPU"
bench/idle_cpu.sh "$build/src/quorvane-updater" >"$log/idle" 2>&1 || true
step "messages per second"
"$build/bench/bench_message_rate" >"$log/messages" 2>&1 || true
step "frame cost"
"$build/bench/bench_frame" >"$log/frame" 2>&1 || true
step "time to first frame"
bench/first_frame.sh "$build/src/quorvane-updater" >"$log/first-frame" 2>&1 || true
exe=build/windows-x64/src/quorvane-updater.exe
# The Windows rows measure the current sources when the cross build has been set up.
if [[ -f build/windows-x64/CMakeCache.txt ]]; then
  cmake --build --preset windows-x64 -j "$(nproc)" --target quorvane-updater >/dev/null 2>&1 || rm -f "$exe"
fi
if [[ -f $exe ]]; then
  echo "quorvane-updater.exe: $(stat -c %s "$exe") bytes ($(awk -v b="$(stat -c %s "$exe")" 'BEGIN{printf "%.2f", b/1048576}') MiB; goal: < 3 MiB)" >"$log/exe-size"
  if command -v wine >/dev/null; then
    WINEDEBUG=-all bench/first_frame.sh "$exe" wine >"$log/first-frame-wine" 2>&1 || true
    step "the Windows window under Wine: first screen and idle memory vs a bare Win32 window, download vs curl"
    WINEDEBUG=-all bench/window_figures.sh "$download_mib" --wine >"$log/window-wine" 2>&1 || true
  fi
fi

# The explanations written by hand between these two lines are carried over.
by_hand=$(sed -n '/^<!-- by hand -->$/,/^<!-- end by hand -->$/p' docs/PERFORMANCE.md 2>/dev/null || true)
{
  echo "# Performance"
  echo
  echo "Written by \`bench/run-all.sh\`$([[ $quick == --quick ]] && echo " (--quick)") on $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME")," \
    "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo "Each comparison runs ours and the reference in the same run and quotes medians; the download"
  echo "and the extractions against bsdtar and unzip run them in turn, pair by pair; the others (hyperfine) run"
  echo "each one's runs back to back."
  echo "On a shared machine the ratios are what to read, not the absolute times."
  echo
  echo "| What | Figures (ours next to the reference) | Goal |"
  echo "|---|---|---|"
  echo "| Download, ${download_mib} MiB over HTTPS from local nginx, vs \`curl -o\` | $(pick ' pairs, in turn' "$log/download"); $(pick '^throughput' "$log/download") | ours ≥ 0.95 of curl |"
  echo "| Download through the real window (in Xvfb, drawing its progress in software), ${download_mib} MiB, vs \`curl -o\` | $(pick '^[0-9]+ pairs, in turn' "$log/window"); $(pick '^throughput' "$log/window") | ≥ 0.98 of curl |"
  echo "| First complete screen (texts and button, maximized) vs a bare GLFW window with an OpenGL context clearing to the same background, same Xvfb | $(pick '^first screen:' "$log/window"); $(pick '^first screen updater/bare' "$log/window") | ≤ 1.20 |"
  echo "| Resident memory of the idle window, version shown, vs the same bare window | $(pick '^idle memory, version' "$log/window"); $(pick '^idle memory updater/bare' "$log/window") | ≤ 1.20 |"
  echo "| First complete screen vs a GTK 3 window showing the same screen (\`bench/gtk_window.c\`), same Xvfb, in turn | $(pick '^first screen vs GTK' "$log/window"); $(pick '^first screen updater/GTK' "$log/window") | ≤ 0.70 |"
  echo "| Idle memory, version shown, vs the same GTK 3 window: private (USS), private dirty, proportional (PSS), resident (RSS) | $(pick '^idle memory vs GTK' "$log/window"); $(pick '^idle memory updater/GTK' "$log/window") | USS and PSS ≤ 1 |"
  echo "| Download peak memory | $(pick '^peak' "$log/download") | flat in the file size |"
  echo "| Extraction, $((extract_total >> 20)) MiB in 10,000 deflate entries, vs \`unzip -o -q\` | $(pick '^median' "$log/extract") | ours ≤ unzip |"
  echo "| Extraction, same archive, vs \`bsdtar -xf\`, in turn | $(pick '^bsdtar:' "$log/extract-pairs") | ours ≤ 0.8 of bsdtar |"
  echo "| Extraction, same archive, vs \`unzip -o -q\`, in turn | $(pick '^unzip:' "$log/extract-pairs") | |"
  echo "| Extraction of a ZIP of a real tree ($(pick 'entries, ' "$log/extract-tree" | sed -E 's/^[^:]*: ([0-9]+) entries, ([0-9]+) bytes.*/\1 entries, \2 bytes/'); zip -6), vs \`bsdtar -xf\`, in turn | $(pick '^bsdtar:' "$log/extract-tree") | ours ≤ 0.6 of bsdtar |"
  echo "| Extraction of the same real tree, vs \`unzip -o -q\`, in turn | $(pick '^unzip:' "$log/extract-tree") | |"
  echo "| Extraction of the same signed archive, the signature check on vs off | $(pick ' pairs, in turn' "$log/extract-signed"); $(pick '^the check adds' "$log/extract-signed") | the check adds < 25 % |"
  echo "| Extraction peak memory, $((extract_total >> 20)) MiB archive | $(pick '^peak' "$log/extract") | bounded by the directory |"
  echo "| Extraction peak memory, $((big_total >> 20)) MiB archive | $(pick '^peak' "$log/extract-big") | same as the smaller archive |"
  echo "| Idle CPU of the window over 10 s | $(pick '^idle CPU over 10 s:' "$log/idle") | < 1 % |"
  echo "| Idle CPU, with an accessibility bus and a listening AT-SPI client | $(pick 'with an accessibility bus' "$log/idle") | < 1 % |"
  echo "| Messages applied per second from one stream | $(pick '^messages' "$log/messages") | ≥ 100,000 |"
  echo "| One frame: view + layout + draw lists | $(pick '^view' "$log/frame") | < 1 ms |"
  grep -E '^frame with ' "$log/frame" 2>/dev/null | while read -r line; do
    echo "| The whole frame, 1080p, with a hostile version text beside a plain one, in turn | ${line#frame with } | within a few ms of plain |"
  done
  echo "| Download through the real window, 200 MiB, with a version text of one letter and 500,000 combining marks vs a plain version | $(pick '^[0-9]+ pairs, in turn' "$log/window-version-texts"); $(pick '^throughput' "$log/window-version-texts") | ≥ 0.95 of plain |"
  echo "| The whole frame in pixels (software canvas), maximized on a 1080p and a 4K screen | $(pick '^whole frame.*1920x1080' "$log/frame" | sed 's/^whole frame drawn by the software canvas, //'); $(pick '^whole frame.*3840x2160' "$log/frame" | sed 's/^whole frame drawn by the software canvas, //') | |"
  echo "| Time to first frame (background shown), Linux (in Xvfb) | $(pick '^time' "$log/first-frame") | |"
  echo "| Time to first frame, Windows build under Wine | $(pick '^time' "$log/first-frame-wine" "$no_windows_build") | |"
  echo "| Windows build under Wine: first complete screen vs a bare Win32 window with a Direct3D 11 swap chain, clearing to the same background | $(pick '^first screen:' "$log/window-wine" "$no_windows_build"); $(pick '^first screen updater/bare' "$log/window-wine") | ≤ 1.20 |"
  echo "| Windows build under Wine: resident memory of the idle window, version shown, vs the same bare window | $(pick '^idle memory, version' "$log/window-wine" "$no_windows_build"); $(pick '^idle memory updater/bare' "$log/window-wine") | ≤ 1.20 |"
  echo "| Windows build under Wine: download through the window, ${download_mib} MiB, vs Linux \`curl -o\` | $(pick '^[0-9]+ pairs, in turn' "$log/window-wine" "$no_windows_build"); $(pick '^throughput' "$log/window-wine") | ≥ 0.95 of curl |"
  echo "| Windows executable size | $(pick 'bytes' "$log/exe-size" "$no_windows_build") | < 3 MiB |"
  if [[ -n $by_hand ]]; then
    echo
    echo "$by_hand"
  fi
  echo
  echo "## Raw output"
  for f in download window window-version-texts extract extract-pairs extract-tree extract-signed extract-big idle messages frame first-frame first-frame-wine window-wine exe-size; do
    [[ -f $log/$f ]] || continue
    echo
    echo "### $f"
    echo '```'
    # Without the set-up's own notes (the library cache, Wine making its prefix),
    # which name this machine's folders and measure nothing; the run's scratch
    # folders as <scratch>.
    grep -v -E '^(\[windows-deps\]|wine: )' "$log/$f" | sed -E "s#${TMPDIR:-/tmp}/tmp\.[A-Za-z0-9]+#<scratch>#g" || true
    echo '```'
  done
} >docs/PERFORMANCE.md
echo "wrote docs/PERFORMANCE.md"
