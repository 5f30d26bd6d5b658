#!/usr/bin/env bash
# The local update server serves the files under its root and nothing else, and
# answers a missing file with an HTML page and status 404.
#   update_server_test.sh <tools dir> <server>
set -uo pipefail
tools=$1 server=$2
work=$(mktemp -d)
"$tools/dev-ca.sh" ca "$work/ca" >/dev/null || exit 1
mkdir -p "$work/root/downloads"
echo '{"latest_version": "1"}' >"$work/root/version.json"
head -c 100000 /dev/urandom >"$work/root/downloads/Quorvane_Setup.zip"
echo secret >"$work/secret.txt"
ln -s "$work/secret.txt" "$work/root/link.txt"

"$server" --root "$work/root" --port 0 --cert "$work/ca/server.crt" --key "$work/ca/server.key" \
  --rate-bytes-per-second 200000 >"$work/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q '^listening on' "$work/log" && break; sleep 0.1; done
port=$(sed -n 's/^listening on //p' "$work/log")
[[ -n $port ]] || { echo "the server did not start:"; cat "$work/log"; exit 1; }

fetch() {  # fetch <path> <out>: prints the status code and Content-Type
  curl -s --path-as-is --cacert "$work/ca/ca.crt" -o "$2" -w '%{http_code} %{content_type}' "https://127.0.0.1:$port$1"
}
fail=0
cases=(  # path | status | Content-Type | file that must come back (empty: an HTML page)
  "/version.json|200|application/json|$work/root/version.json"
  "/downloads/Quorvane_Setup.zip|200|application/zip|$work/root/downloads/Quorvane_Setup.zip"
  "/downloads/./Quorvane_Setup.zip|200|application/zip|$work/root/downloads/Quorvane_Setup.zip"
  "/missing.zip|404|text/html; charset=utf-8|"
  "/downloads/|404|text/html; charset=utf-8|"
  "/../secret.txt|404|text/html; charset=utf-8|"
  "/downloads/%2e%2e/%2e%2e/secret.txt|404|text/html; charset=utf-8|"
  "/link.txt|404|text/html; charset=utf-8|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r path status type file <<<"$row"
  got=$(fetch "$path" "$work/body")
  [[ $got == "$status $type" ]] || { echo "$path: got $got, expected $status $type"; fail=1; }
  if [[ -n $file ]]; then
    cmp -s "$file" "$work/body" || { echo "$path: wrong body"; fail=1; }
  else
    grep -q '<h1>404 Not Found</h1>' "$work/body" || { echo "$path: no error page"; fail=1; }
  fi
done
exit $fail
