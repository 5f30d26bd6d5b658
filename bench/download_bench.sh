#!/usr/bin/env bash
# The archive download (bench_download_run: the download stream driven by the
# update cycle) against `curl -o`, both fetching the same file from the same local
# nginx over HTTPS in the same run: median times, the throughput ratio (goal: the
# updater at least 0.95 of curl) and peak resident memory at two file sizes (goal:
# flat, not growing with the file).
#   bench/download_bench.sh <build folder> [size in MiB, default 1024]
# Needs nginx (Debian: nginx-light), curl, python3, /usr/bin/time. The CA, the
# served file and the downloads live in a scratch folder that is removed afterwards.
# With SERVE_ONLY=1 it sets everything up, prints the two commands and keeps the
# server running until interrupted (for timing them with another tool).
set -euo pipefail
build=$(realpath "$1")
size_mib=${2:-1024}
runs=${DOWNLOAD_RUNS:-11}
ours_bin=$build/bench/bench_download_run

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM  # so that stopping the server-only mode still cleans up
trap "exit 130" INT
chmod 755 "$work"  # nginx's worker runs as another user

# A CA and a certificate for 127.0.0.1, made for this run only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Download bench CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile <(printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n') -out "$work/server.crt" 2>/dev/null
chmod 644 "$work"/*.key

mkdir -p "$work/www/downloads" "$work/out"
make_file() { head -c "$(($2 << 20))" /dev/urandom >"$work/www/downloads/$1"; }
make_file Quorvane_Setup.zip "$size_mib"
make_file Quarter.zip "$((size_mib / 4 > 0 ? size_mib / 4 : 1))"
chmod -R a+rX "$work/www"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
. "$(dirname "${BASH_SOURCE[0]}")/../tests/support/nginx.sh"
nginx_conf "$work" "$port" "$work/www" "$work/server.crt" "$work/server.key" off
nginx -e "$work/nginx-error.log" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
url=https://127.0.0.1:$port/downloads/Quorvane_Setup.zip
for _ in $(seq 50); do curl -s -o /dev/null --cacert "$work/ca.crt" "${url%/*}/Quarter.zip" && break; sleep 0.1; done

export SSL_CERT_FILE=$work/ca.crt
ours="$ours_bin $url $work/out/ours.zip"
theirs="curl -s -o $work/out/curl.zip --cacert $work/ca.crt $url"

# Both must have fetched the whole file.
$ours >/dev/null
$theirs
cmp "$work/www/downloads/Quorvane_Setup.zip" "$work/out/ours.zip"
cmp "$work/www/downloads/Quorvane_Setup.zip" "$work/out/curl.zip"

if [[ -n ${SERVE_ONLY:-} ]]; then
  echo "SSL_CERT_FILE=$SSL_CERT_FILE"
  echo "updater: $ours"
  echo "curl:    $theirs"
  echo "serving until interrupted"
  wait "$nginx_pid"
  exit 0
fi

# Each run writes a fresh file: overwriting the last run's gigabyte would add the
# file system's freeing of its blocks to both sides and blur the comparison.
"$(dirname "$0")/paired.py" --before "rm -f $work/out/ours.zip $work/out/curl.zip" "$runs" "$work/download.json" "$ours" "$theirs"

python3 - "$work/download.json" "$size_mib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
size = int(sys.argv[2])
ours, theirs = r["a_median_wall"], r["b_median_wall"]
print(f"{len(r['a'])} pairs, in turn; median wall: updater {ours:.3f} s ({size / ours:.0f} MiB/s), "
      f"curl {theirs:.3f} s ({size / theirs:.0f} MiB/s); median CPU: updater {r['a_median_cpu']:.3f} s, "
      f"curl {r['b_median_cpu']:.3f} s")
print("pair ratios curl/updater: " + " ".join(f"{x:.3f}" for x in r["ratio_b_over_a"]))
print(f"throughput updater/curl {r['median_ratio_b_over_a']:.3f}, the median of the pairs (goal: >= 0.95)")
PY

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
quarter_url=${url%/*}/Quarter.zip
echo "peak resident memory (KiB): updater $(peak_kib $ours_bin "$quarter_url" "$work/out/q.zip") at $((size_mib / 4)) MiB," \
  "$(peak_kib $ours_bin "$url" "$work/out/ours.zip") at $size_mib MiB;" \
  "curl $(peak_kib curl -s -o "$work/out/curl.zip" --cacert "$work/ca.crt" "$url") at $size_mib MiB"
