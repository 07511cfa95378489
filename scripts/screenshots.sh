#!/usr/bin/env bash
# Photographs Probex and Corvel as a user meets them: a virtual screen of
# 1024 x 768 (Xvfb), the driver host on the default machine, and a scripted
# user session typed and clicked with xdotool. Probex initialises the
# library from the example configuration, resets, homes, breaks a second
# homing with both status bars shown, moves, runs the path test, stops it
# during its move, moves again, breaks it off once more, resets and moves
# again, and shows the status dialog; Corvel opens the example, changes
# its remark and saves it, scans the bus, reads an object in the SDO
# dialog, resets and homes the machine, jogs it by a held key and by a
# held jog button, draws a test figure in the plot and stops another
# during its move, takes a diagnosis and saves it, shows it again in the
# status log viewer, asks for help and opens a sheet. Every step leaves a
# picture of the whole screen. Both programs are ended as a user ends them
# (Datei > Beenden), and the session leaves nothing behind, also when it
# fails: its settings, home, temporary and runtime folders are its own, and
# the build's program folder is as it was.
#
#   scripts/screenshots.sh [OUTPUT-FOLDER] [BUILD-FOLDER]
#
# OUTPUT-FOLDER defaults to build/screenshots/session, BUILD-FOLDER to
# build/asan (its programs must be built). The folder is named at the end.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
output=$(realpath -m "${1:-$root/build/screenshots/session}")
build=$(realpath -m "${2:-$root/build/asan}")
bin="$build/bin"
for program in devhost Probex Corvel Motrix Vigilo; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "$bin/$program is missing: build it first" >&2
    exit 1
  fi
done
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$output"
rm -f "$output"/*.png

# What the program folder holds before the session: it holds the same after.
bin_before=$(cd "$bin" && find . | sort)

# A namespace, settings, home, temporary and runtime folder of our own: the
# session never meets tests, other sessions or the user's own settings, and
# what the toolkit and the library keep (dialog settings, copies of the
# configuration) goes with the session's folder.
work=$(mktemp -d)
export VANTOR_NAMESPACE="screens-$$"
export VANTOR_USER_SETTINGS="$work/user.json"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
export LANG=de_DE.UTF-8
# The sanitizer build reports leaks of the desktop libraries at exit; they
# are not what the pictures are about.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

# Corvel puts its help page beside the program while it runs and takes it
# away when it ends; a session that fails on the way ends it unasked.
help_page_before=0
[[ -e "$bin/corvel.html" ]] && help_page_before=1

started=()
# Ends a process the session started, and first the kernel and the watching
# program its library started (its children): a session that fails on the
# way leaves none of them running.
end_process() {
  local pid=$1 child
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do end_process "$child"; done
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
stop_all() {
  local status=$? i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do end_process "${started[i]}"; done
  started=()
  if declare -F restore_log >/dev/null; then restore_log; fi
  rm -rf "$work"
  if ((status != 0 && help_page_before == 0)); then rm -f "$bin/corvel.html"; fi
  local bin_after
  bin_after=$(cd "$bin" && find . | sort)
  if [[ "$bin_after" != "$bin_before" ]]; then
    echo "the session changed $bin (+ left behind, - taken away):" >&2
    diff <(echo "$bin_before") <(echo "$bin_after") | sed -n 's/^> /+ /p; s/^< /- /p' >&2
    exit 1
  fi
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The virtual screen: the first free display number from 90.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

"$bin/devhost" 2>"$work/devhost.log" &
started+=($!)
for _ in $(seq 200); do
  grep -q "^devhost: serving namespace" "$work/devhost.log" && break
  sleep 0.05
done
grep -q "^devhost: serving namespace" "$work/devhost.log" || {
  echo "devhost did not start:" >&2
  cat "$work/devhost.log" >&2
  exit 1
}

shot() {
  sleep "${2:-1}"
  import -window root "$output/$1.png"
  echo "  $1.png"
}

# Waits (bounded) for a window whose name matches, and prints its id.
await_window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) || true
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  echo "no window \"$1\" appeared" >&2
  return 1
}

# One key at a time, with time for the menus and dialogs of a sanitizer
# build on a busy machine to open.
keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.6
  done
}
# Without a window manager the input focus stays where it was put: the
# frame takes it back before each command.
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; }
menu() {
  focus "$frame"
  keys "$@"
}
# Vigilo's information window stands in for its tray icon and asks to be
# minimised; with no window manager on this screen the script iconifies it
# as one would (unmapped), once it has been photographed.
iconify_info() {
  local info
  info=$(await_window "^Info$") || return 0
  [[ -n "${1:-}" ]] && shot "$1" 0.5
  xdotool windowunmap "$info"
}
# The same at once, for an information window already shown.
hide_info() {
  local info
  for info in $(xdotool search --onlyvisible --name "^Info$" 2>/dev/null); do
    xdotool windowunmap "$info"
  done
}
# Keys for the newest window on screen (a dialog or a box just opened);
# Vigilo's information window, which a channel's start may show again at
# any time, is never the one meant.
newest() {
  local id name window=""
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
    [[ "$name" == Info ]] || window=$id
  done
  focus "$window"
  keys "$@"
}
# A click at (x, y) inside a window, from its top left corner.
click_in() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
  sleep 0.6
}
# Datei > Beenden, as a user ends the program, and a bounded wait for its
# end; one that does not end is a failure of the session.
quit_program() {
  local pid=$1
  focus "$frame"
  click_in "$frame" 26 8  # "Datei"
  keys b
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$2 did not end on Datei > Beenden" >&2
    exit 1
  fi
  wait "$pid" 2>/dev/null || true
}

echo "Probex:"
cd "$work"
cp "$root/examples/machine.ini" "$work/machine.ini"
"$bin/Probex" >"$work/probex.log" 2>&1 &
probex=$!
started+=($probex)
frame=$(await_window "^Probex$")
focus "$frame"
shot probex-01-start

# Both status bars from the menu "Ansicht".
menu alt+a p
menu alt+a c
shot probex-02-both-bars

# Dll-Funktionen > Dll > Initialisieren: method "Datei" with the example
# configuration (the other choices grey out, the file field takes the
# focus).
menu alt+f Right i
await_window "Initialisierung" >/dev/null
shot probex-03-initialise-dialog
keys Down Tab Down ctrl+a
xdotool type --delay 20 "$work/machine.ini"
shot probex-04-initialise-filled 0.5
keys Return
sleep 8
shot probex-05-initialised
keys Return

# The library starts Vigilo; without a notification area (Xvfb has none)
# it shows its information window in the screen's lower right corner.
iconify_info vigilo-01-info-without-tray
focus "$frame"

# Reset (its mnemonic is shared in the menu: it only selects).
menu alt+f r Return
sleep 6
shot probex-06-reset
keys Return
sleep 2
shot probex-07-after-reset-slider

# Referenzfahrt > Start: every axis.
menu alt+f Down Down Down Down Down Right Return
sleep 1
shot probex-08-homing-axes
keys space Tab space Tab space Return
sleep 30
shot probex-09-homed
keys Return
sleep 2
shot probex-10-after-homing-slider

# Bewegung: slot 1, relative, with the third axis's field set to 50 mm
# (the dialog left open for its Return).
movement_third_axis_forward() {
  menu alt+f b
  movement=$(await_window "^Bewegung$")
  eval "$(xdotool getwindowgeometry --shell "$movement")"
  xdotool mousemove $((X + 328 - 184)) $((Y + 460 - 115)) click 1
  sleep 0.5
  keys ctrl+a
  xdotool type --delay 20 "50000"
}

# Referenzfahrt > Start once more with both bars shown, broken with
# "Unterbrechen" in the wait dialog while the axes search their switches:
# the bars go on being refreshed meanwhile, and the break ends the run at
# once with the kernel's answer. Slot 1, with the third axis 50 mm
# forward (as the move below sends it), first takes the axes away from
# their switches, so that the search lasts; a reset and a homing to its
# end give the moves below a homed machine again.
movement_third_axis_forward
keys Return
await_window "^Ergebniss$" >/dev/null
keys Return
sleep 12
home_again() {
  menu alt+f Down Down Down Down Down Right Return
  await_window "^Referenzfahrt$" >/dev/null
  newest Return  # the axes keep their checks
}
home_again
sleep 3
shot probex-10a-homing-with-bars 0
newest Return  # "Unterbrechen"
await_window "^Ergebniss$" >/dev/null
shot probex-10b-homing-broken 0.5
keys Return
menu alt+f r Return
await_window "^Ergebniss$" >/dev/null
sleep 1
keys Return
home_again
sleep 40
shot probex-10c-homed-after-break
keys Return

# Bewegung: slot 1, relative, with the third axis sent 50 mm forward: its
# negative limit switch is 10 mm behind the home position, where the
# dialog's default would drive it. An axis run onto its switch stops the
# machine, and Corvel's homing in the next session then answers at once
# that a node was in error.
movement_third_axis_forward
shot probex-11-movement 0.5
keys Return
sleep 1
shot probex-12-move-started
keys Return
sleep 3
shot probex-13-moving 0
sleep 8
shot probex-14-moved 0

# Bewegung with the processing type "Path": the path test runs the
# editor's preset segments again and again.
menu alt+f b
movement=$(await_window "^Bewegung$")
click_in "$movement" 219 49  # "Path"
shot probex-15-path-test-chosen 0.5
keys Return
sleep 4
shot probex-16-path-test-running 0
keys Return

# StartStopBreakAbort (the menu's tenth item) with "Stop" halts the path
# during its move and ends the path test: the test drops the rest of its
# path and ends it, and the editor is back on "Vector". The next
# "Bewegung" sends slot 1 again as a single move, which runs at once.
motion_state() {
  menu alt+f Down Down Down Down Down Down Down Down Down Return
  await_window "^Bewegungsanhalten$" >/dev/null
  newest "$@"
}
motion_state Down  # "Stop"
shot probex-17-stop-chosen 0.5
keys Return
sleep 2
shot probex-18-stopped-during-path 0
keys Return
menu alt+f b
await_window "^Bewegung$" >/dev/null
shot probex-19-vector-after-stop 0.5
keys Return
sleep 1
shot probex-20-single-move-after-stop 0
keys Return
sleep 10
shot probex-21-moved-after-stop 0

# The path test once more, broken off by "Break" in StartStopBreakAbort
# (the dialog keeps the last choice, "Stop": "Break" is the next one): the
# drives are quick-stopped and the machine waits for a reset. The reset
# takes where the drives stand as the axes' positions, and slot 1 then
# runs from there as a single move and ends 100 mm further on the first
# two axes and 50 mm on the third.
# Closes the boxes Probex leaves open (a break answers in more than one),
# each with its OK; at most five.
close_boxes() {
  local id name open
  for _ in $(seq 5); do
    open=""
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
      [[ "$name" == Info || "$id" == "$frame" ]] || open=$id
    done
    [[ -n "$open" ]] || return 0
    focus "$open"
    keys Return
    sleep 1
  done
}
menu alt+f b
movement=$(await_window "^Bewegung$")
click_in "$movement" 219 49  # "Path"
keys Return
sleep 4
shot probex-21a-path-test-before-break 0
keys Return
motion_state Down  # "Break"
shot probex-21b-break-chosen 0.5
keys Return
sleep 2
shot probex-21c-broken-during-path 0
close_boxes
menu alt+f r Return
sleep 6
shot probex-21d-reset-after-break
close_boxes
sleep 2
shot probex-21e-standing-after-reset
menu alt+f b
await_window "^Bewegung$" >/dev/null
shot probex-21f-vector-after-break 0.5
keys Return
sleep 1
close_boxes
sleep 10
shot probex-21g-moved-after-break 0

# Mtcl_Status (its mnemonic is the menu's only "m": it opens at once).
menu alt+f m
sleep 2
shot probex-22-motion-status
newest Escape

# Dll > Freilassen ends the channel.
menu alt+f Right f
sleep 1
shot probex-23-exit-dialog
keys Return
sleep 4
keys Return
quit_program "$probex" Probex

echo "Corvel:"
# The diagnosis is saved beside the library; what was there before comes
# back at the end, and the log's lock file goes unless it was there.
log_file="$bin/Diagnosis/tarnis1_cnc_status.log"
diagnosis_before=0
[[ -d "$bin/Diagnosis" ]] && diagnosis_before=1
lock_before=0
[[ -e "$log_file.lock" ]] && lock_before=1
if [[ -e "$log_file" ]]; then cp -p "$log_file" "$work/saved_status.log"; fi
restore_log() {
  if [[ -e "$work/saved_status.log" ]]; then
    cp -p "$work/saved_status.log" "$log_file"
  else
    rm -f "$log_file"
  fi
  if ((lock_before == 0)); then rm -f "$log_file.lock"; fi
  if ((diagnosis_before == 0)); then rmdir "$bin/Diagnosis" 2>/dev/null || true; fi
}
"$bin/Corvel" "$work/machine.ini" >"$work/corvel.log" 2>&1 &
corvel=$!
started+=($corvel)
frame=$(await_window "Corvel")
focus "$frame"
shot corvel-01-example-opened 2

# Konfiguration > Bemerkung: the remark gets a word more, and Datei >
# Speichern writes it.
menu alt+k Return
sleep 1
newest End
xdotool type --delay 20 ", getestet"
shot corvel-02-remark 0.5
keys Return
sleep 1
menu ctrl+s
sleep 2
shot corvel-03-saved
grep -q "getestet" "$work/machine.ini" || { echo "the remark was not saved" >&2; exit 1; }

# Test > CAN-Bus scannen: the menu first, then the scan's log, which lists
# every node of the bus, the handwheel gateway among them.
menu alt+t
shot corvel-04-test-menu 0.5
keys Up Up Up Return
sleep 50
hide_info
shot corvel-05-bus-scan

# Extras > Kompatibilität-Modus shows the full menu; Test > SDO
# Kommunikation (its ninth item) reads the first drive's device type. The
# standard menu comes back after it.
menu alt+e Return
sleep 1
menu alt+t
shot corvel-06-full-test-menu 0.5
keys Escape
click_in "$frame" 242 8     # "Test"
click_in "$frame" 316 183   # "SDO Kommunikation"
sdo=$(await_window "^SDO Kommunikation$")
hide_info
shot corvel-07-sdo-dialog 1
newest alt+l
sleep 2
shot corvel-08-sdo-read 0
newest Escape
sleep 2
menu alt+e Return
sleep 1

# The standard menu's "Test" and the rows of its items, from the frame's top
# left corner. An item is offered when its text is dark: the reset and the
# homing run their course before the next item opens, not a fixed time.
test_menu_x=242
test_menu_y=8
reset_row=51
homing_row=73
figures_row=117
test_item_enabled() {
  local X Y WIDTH HEIGHT SCREEN WINDOW darkest
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  darkest=$(import -window root -crop "200x12+$((X + 255))+$((Y + $1 - 6))" \
    -colorspace Gray -format '%[fx:int(255*minima)]' info:)
  ((darkest < 80))
}
# Opens "Test" until the item in row $1 is offered (bounded) and clicks it.
test_item() {
  for _ in $(seq 60); do
    focus "$frame"
    click_in "$frame" "$test_menu_x" "$test_menu_y"
    if test_item_enabled "$1"; then
      [[ -n "${2:-}" ]] && shot "$2" 0
      click_in "$frame" 300 "$1"
      return 0
    fi
    keys Escape
    sleep 1
  done
  echo "the item in row $1 of the menu \"Test\" was never offered" >&2
  exit 1
}
# Waits (bounded) until no window whose name matches is on screen.
await_gone() {
  for _ in $(seq "${2:-300}"); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  echo "the window \"$1\" did not close" >&2
  exit 1
}

# Test > Reset, then Test > Referenzfahrt > ZXY: the homing window stays
# while the axes home and closes itself at the end.
test_item "$reset_row"
iconify_info
test_item "$homing_row" corvel-09-reset-done
click_in "$frame" 516 "$homing_row"  # "ZXY"
await_window "^Referenzfahrt$" >/dev/null
shot corvel-10-homing 1
await_gone "^Referenzfahrt$"

# Test > Testfiguren fahren. Homing leaves X and Y on the edge of their
# negative limit switches: F4 held on X and the "+" button held on Y drive
# them into the travel first (the jog lasts as long as the key or button).
test_item "$figures_row" corvel-11-figures-offered
figures=$(await_window "^Testfiguren fahren$")
shot corvel-12-test-figures 1
focus "$figures"
xdotool keydown F4
sleep 1.5
shot corvel-13-jog-key-held 0
xdotool keyup F4
shot corvel-14-jog-key-released 1
click_in "$figures" 128 64  # "Y"
eval "$(xdotool getwindowgeometry --shell "$figures")"
xdotool mousemove $((X + 160)) $((Y + 91)) mousedown 1  # "+"
sleep 1.5
shot corvel-15-jog-button-held 0
xdotool mouseup 1
shot corvel-16-jog-button-released 1

# The diagram from 0 to 80 mm in X and Y, the figure "Kreis relativ" with
# its centre 10 mm beside the start in both: Start draws the circle run.
for field in "90 421 0" "206 421 80" "90 449 0" "206 449 80" "97 255 10" "213 255 10"; do
  read -r column row value <<<"$field"
  click_in "$figures" "$column" "$row"
  keys ctrl+a
  xdotool type --delay 20 "$value"
done
click_in "$figures" 148 198  # the figure list
keys Down Return             # "Kreis relativ"
shot corvel-17-figure-chosen 0.5
click_in "$figures" 81 352   # "Start"
sleep 1
shot corvel-18-figure-running 0
sleep 7
shot corvel-19-figure-drawn 0

# Start again, and "Stop" while the circle is under way.
click_in "$figures" 81 352   # "Start"
sleep 1.5
click_in "$figures" 199 352  # "Stop"
shot corvel-20-figure-stopped 1
click_in "$figures" 502 633  # "Schliessen"
await_gone "^Testfiguren fahren$" 20

# Test > Diagnose: the controller's status in the library's dialog,
# saved as an entry of the diagnosis log.
menu alt+t Up Up Up Up Return
await_window "^CNC_Status" >/dev/null
hide_info
shot corvel-21-diagnosis 1
newest alt+s
sleep 1
newest alt+q
await_gone "^CNC_Status" 20

# Test > Diagnose-Datei anzeigen: the status log viewer with the entry
# just saved.
menu alt+t Up Up Return
await_window "^CNC_Status" >/dev/null
newest alt+d
sleep 2
newest ctrl+a
xdotool type --delay 20 "$log_file"
keys Return
shot corvel-22-status-log-viewer 2
newest Escape
await_gone "^CNC_Status" 20
restore_log

# ? > Inhalt: no browser on this screen, so the box names the page.
menu alt+question Return
sleep 1
shot corvel-23-help
newest Return

# Konfiguration > CAN: a notice first, then the property sheet.
menu alt+k Down Down Return
sleep 1
shot corvel-24-can-notice
newest Return
sleep 1
shot corvel-25-can-sheet
sheet=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1)
click_in "$sheet" 480 259  # "Abbrechen"
sleep 1

quit_program "$corvel" Corvel
echo
echo "Screenshots: $output"
