# Sourced by window tests: the desktop and the window driver, the server that accepts
# and never answers, stopped with the desktop, and its count of connections.
#   start_blackhole_desktop <server> <port> [desktop options...]
#       the desktop, a scratch folder $work (removed at the end) and the server in it
#   start_blackhole <server> <port>           needs $work; fails when the port is taken
here_blackhole=$(dirname "${BASH_SOURCE[0]}")
. "$here_blackhole/desktop.sh"
. "$here_blackhole/../../tools/window-driver.sh"

start_blackhole_desktop() {
  start_desktop "${@:3}" || return 1
  work=$(mktemp -d)
  trap 'stop_desktop; rm -rf "$work"' EXIT
  start_blackhole "$1" "$2"
}

start_blackhole() {
  "$1" "$2" >"$work/blackhole.log" 2>&1 &
  desktop_pids+=($!)
  for _ in $(seq 50); do
    grep -q listening "$work/blackhole.log" && return 0
    sleep 0.1
  done
  # A port held by another process would otherwise show up later as a missing
  # version check.
  echo "the never-answering server did not start: $(cat "$work/blackhole.log")" >&2
  return 1
}

connections() { grep -c accepted "$work/blackhole.log"; }
