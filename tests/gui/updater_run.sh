# Sourced by window tests after blackhole.sh: one run of the updater against the
# never-answering server, from its window on view to its close.
#   start <name>     the updater running, its window active and the button at rest on view
#   one_download     the download began, the progress bar shows, and no second one follows
#   finish           closed: exit status 0 and nothing on standard error
#   run_case <fn> [arguments...]  runs a case; one that failed leaves no window behind for the next

# wait_connections <count>: until the server has seen this many, for up to 10 s.
wait_connections() {
  for _ in $(seq 100); do (($(connections) >= $1)) && return 0; sleep 0.1; done
  return 1
}

start() {
  name=$1
  before=$(connections)
  "$updater" >"$work/out" 2>"$work/err" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
  [[ -n $window ]] || { echo "$name: the window did not appear"; cat "$work/err"; return 1; }
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  pointer_aside
  wait_for_screen 20 shows_button "$work/screen.png" || { echo "$name: no button"; return 1; }
  wait_connections $((before + 1)) || { echo "$name: no version check"; return 1; }
}

one_download() {
  wait_connections $((before + 2)) || { echo "$name: the download did not start"; return 1; }
  wait_for_screen 10 shows_progress_bar "$work/screen.png" || { echo "$name: no progress bar"; return 1; }
  sleep 1
  (($(connections) == before + 2)) || { echo "$name: $(($(connections) - before - 1)) downloads"; return 1; }
}

finish() {
  wmctrl -c Quorvane
  wait_for_exit "$pid" 10
  local status=$?
  [[ $status -eq 0 ]] || { echo "$name: exit status $status after closing"; return 1; }
  [[ -s $work/err ]] && { echo "$name: unexpected standard error:"; cat "$work/err"; return 1; }
  return 0
}

run_case() {
  "$@" && return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}
