# shellcheck shell=bash
# Sourced by the demo (scripts/run.sh) and the end-to-end tests: looks at the
# updater's window through screenshots of the X display and presses its button.
# Needs DISPLAY, ImageMagick and xdotool.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then  # run, not sourced: say what it is for and do nothing
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
  case ${1-} in -h | --help) exit 0 ;; *) exit 2 ;; esac
fi

# Colours of the updater's screen, as they come out on a 24-bit display.
colour_button='rgb(51,89,218)'        # the download button at rest (strong primary shade)
colour_bar_track='rgb(154,154,155)'   # progress bar track (also the 1-pixel rule under the header)

# screen_shot <png>: the whole display.
screen_shot() {
  import -window root "$1" 2>/dev/null
}

# colour_area <png> <colour>: "<pixel count> <width> <height> <x> <y>", the count of
# pixels of that colour and their bounding box (a count of 0 when there are none).
colour_area() {
  local info
  info=$(convert "$1" -fuzz 1% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)] %@' info: 2>/dev/null) || { echo 0; return; }
  read -r count box <<<"$info"
  if ((count == 0)); then echo 0; return; fi
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo 0; return; }
  echo "$count ${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}

# The download button is on view (at rest, not under the pointer): a block of its
# colour at least as big as its padding alone.
shows_button() {
  local area
  read -r -a area <<<"$(colour_area "$1" "$colour_button")"
  ((area[0] > 2000))
}

# The downloading state: a progress bar (400 by 30) whose track is still mostly
# visible; the rule alone is one pixel high.
shows_progress_bar() {
  local area
  read -r -a area <<<"$(colour_area "$1" "$colour_bar_track")"
  ((area[0] > 4000)) && ! shows_button "$1"
}

# button_centre <png>: "x y" of the button's centre, where a click presses it.
button_centre() {
  local area
  read -r -a area <<<"$(colour_area "$1" "$colour_button")"
  ((area[0] > 2000)) || return 1
  echo "$((area[3] + area[1] / 2)) $((area[4] + area[2] / 2))"
}

# wait_for_screen <seconds> <predicate> <png>: takes screenshots into <png> until
# the predicate holds for one of them; fails when the time is up.
wait_for_screen() {
  local predicate=$2 png=$3 deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do
    screen_shot "$png" && "$predicate" "$png" && return 0
    sleep 0.2
  done
  return 1
}

# press_button <png>: clicks the centre of the button seen on <png>, then moves the
# pointer off it, so that a button shown again later is drawn at rest.
press_button() {
  local xy
  xy=$(button_centre "$1") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --sync $xy click 1
  sleep 0.2
  pointer_aside
}

# Puts the pointer in the display's lower left corner, where the screen has nothing,
# so the button is seen at rest (a virtual display starts with the pointer in its middle).
pointer_aside() {
  local height
  height=$(xdotool getdisplaygeometry | cut -d' ' -f2)
  xdotool mousemove --sync 0 $((height - 1))
}

# wait_for_line <file> <pattern> <seconds>: until a line of the file matches.
wait_for_line() {
  local file=$1 pattern=$2 limit=$3 i
  for ((i = 0; i < limit * 10; i++)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
