# shellcheck shell=bash
# Sourced by window tests after start_desktop: Orca, the screen reader of Linux
# desktops, on a private session bus and accessibility bus, speaking through
# speech-dispatcher and espeak-ng into a silent sound device, with its debug log
# recording every utterance.
#   start_screen_reader <folder>     HOME and runtime folders go there; sets $orca_log
#   speech_mark                      the log's position now, for spoken_since
#   spoken_since <mark>              the utterances after the mark, one a line
#   wait_spoken <mark> <regex> <s>   until an utterance after the mark matches
# Orca refuses to start while another Orca of the same user runs: a test that may
# run beside others calls run_in_own_pid_namespace first.

# run_in_own_pid_namespace "$0" "$@": runs the script again in a PID namespace of
# its own where that is possible, so that this Orca sees no other (and every
# process started here ends with the test). Returns where it is not possible.
run_in_own_pid_namespace() {
  [[ -n ${SCREEN_READER_OWN_NAMESPACE:-} ]] && return 0
  unshare --pid --fork --mount-proc --kill-child true 2>/dev/null || return 0
  SCREEN_READER_OWN_NAMESPACE=1 exec unshare --pid --fork --mount-proc --kill-child bash "$@"
}

# screen_reader_missing: what of Orca and its speech is not installed (empty: all is).
screen_reader_missing() {
  local missing=() tool
  for tool in orca speech-dispatcher espeak-ng dbus-daemon script; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ]] || missing+=(speech-dispatcher-espeak-ng)
  /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
    missing+=(gir1.2-gtk-3.0)
  echo "${missing[*]}"
}

start_screen_reader() {
  local dir=$1 bus_address bus_pid
  export HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/home/.config
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  # A machine without sound hangs speech-dispatcher's output module, and Orca with
  # it: the speech goes to ALSA's null device instead.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
  { cat /etc/speech-dispatcher/speechd.conf; echo 'AudioOutputMethod "alsa"'; } \
    >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
  # Clients look for the accessibility bus on the display first: one of an earlier
  # session there would be taken for this session's.
  xprop -root -remove AT_SPI_BUS 2>/dev/null
  read -r bus_address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d ' ')
  [[ -n ${bus_pid:-} ]] || { echo "no session bus"; return 1; }
  desktop_pids+=("$bus_pid")
  export DBUS_SESSION_BUS_ADDRESS=$bus_address
  orca_log=$dir/orca.log
  # Orca writes its debug log through a buffer unless it goes to a terminal: the
  # log is read while Orca runs, so it goes to one (script's) and from there here.
  script -qfec "orca --debug-file /dev/stdout" "$orca_log" >/dev/null 2>&1 </dev/null &
  orca_pid=$!
  desktop_pids+=("$orca_pid")
  trap 'stop_screen_reader; stop_desktop' EXIT
  wait_spoken 0 '^Screen reader on\.$' 60 && return 0
  if grep -q 'already running' "$orca_log" 2>/dev/null; then
    echo "SKIP: another Orca runs for this user on this machine, and no PID namespace can hide it"
    return 77
  fi
  echo "Orca did not start; its log ends with:"
  tail -n 20 "$orca_log"
  return 1
}

# Orca itself, and not only the script that holds its terminal.
stop_screen_reader() {
  local child
  [[ -n ${orca_pid:-} ]] || return 0
  for child in $(pgrep -P "$orca_pid"); do kill "$child" 2>/dev/null; done
  kill "$orca_pid" 2>/dev/null
  orca_pid=
}

speech_mark() { wc -l <"$orca_log"; }

spoken_since() {
  tail -n "+$(($1 + 1))" "$orca_log" 2>/dev/null | tr -d '\r' | sed -n "s/.* - SPEECH OUTPUT: '\(.*\)' *{.*/\1/p"
}

wait_spoken() {
  local mark=$1 pattern=$2 deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    # Not grep -q in a pipe: its early exit would fail the pipe under pipefail.
    grep -Eq -- "$pattern" <<<"$(spoken_since "$mark")" && return 0
    sleep 0.2
  done
  return 1
}

