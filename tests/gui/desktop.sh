# Sourced by window tests: a private virtual display with a window manager, so
# tests can run side by side and maximize/close behave as on a desktop.
#   start_desktop [extra Xvfb arguments...]   sets DISPLAY; stopped on exit
#   start_session_bus <runtime folder>        a private session bus; stopped on exit

desktop_pids=()
stop_desktop() {
  local pid
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${desktop_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_desktop EXIT

start_desktop() {
  local attempt
  # A loaded machine can be slow to bring a display or its window manager up; a
  # second attempt on a fresh display costs less than a failed test.
  for attempt in 1 2 3; do
    start_desktop_once "$@" && return 0
    stop_desktop
    desktop_pids=()
  done
  echo "no virtual display with a window manager could be started" >&2
  return 1
}

start_desktop_once() {
  local fifo display=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$fifo" >/dev/null 2>&1 &
  desktop_pids+=($!)
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  [[ -n $display ]] || { echo "the virtual display did not start" >&2; return 1; }
  export DISPLAY=":$display"
  openbox >/dev/null 2>&1 &
  local wm=$!
  desktop_pids+=($wm)
  # The window manager is ready once it has claimed the screen.
  for _ in $(seq 300); do
    wmctrl -m >/dev/null 2>&1 && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  echo "the window manager did not start on $DISPLAY" >&2
  return 1
}

# A private session bus, with the folder as XDG_RUNTIME_DIR (made here); the
# accessibility bus is started on it when first asked for.
start_session_bus() {
  local bus_address bus_pid
  export XDG_RUNTIME_DIR=$1
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
  [[ -n ${bus_pid:-} ]] || { echo "no session bus" >&2; return 1; }
  desktop_pids+=("$bus_pid")
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
}

# wait_for_exit <pid> <seconds>: the process's exit status, or 124 when it is still running.
wait_for_exit() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      return $?
    fi
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  return 124
}
