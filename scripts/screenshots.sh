#!/usr/bin/env bash
# Photographs Probex and Corvel as a user meets them: a virtual screen of
# 1024 x 768 (Xvfb), the driver host on the default machine, and a scripted
# user session typed and clicked with xdotool. Probex initialises the
# library from the example configuration, resets, homes, moves, runs the
# path test, shows both status bars and the status dialog; Corvel opens the
# example, changes its remark and saves it, scans the bus, reads an object
# in the SDO dialog, takes a diagnosis and saves it, shows it again in the
# status log viewer, asks for help and opens a sheet. Every
# step leaves a picture of the whole screen. Both programs are ended as a
# user ends them (Datei > Beenden), and the session leaves nothing behind:
# its settings, home and runtime folders are its own, and the build's
# program folder is as it was.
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

# A namespace, settings, home and runtime folder of our own: the session
# never meets tests, other sessions or the user's own settings, and what the
# toolkit keeps (its dialogs' settings) goes with the session's folder.
work=$(mktemp -d)
export VANTOR_NAMESPACE="screens-$$"
export VANTOR_USER_SETTINGS="$work/user.json"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
export LANG=de_DE.UTF-8
# The sanitizer build reports leaks of the desktop libraries at exit; they
# are not what the pictures are about.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

started=()
stop_all() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
  if declare -F restore_log >/dev/null; then restore_log; fi
  rm -rf "$work"
  local bin_after
  bin_after=$(cd "$bin" && find . | sort)
  if [[ "$bin_after" != "$bin_before" ]]; then
    echo "the session left behind in $bin:" >&2
    comm -13 <(echo "$bin_before") <(echo "$bin_after") >&2
    exit 1
  fi
}
trap stop_all EXIT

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
# Keys for the newest window on screen (a dialog or a box just opened).
newest() {
  focus "$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1)"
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

# Bewegung: slot 1, relative, with the third axis sent forward: its
# negative limit switch is 10 mm behind the home position, where the
# dialog's default would drive it.
menu alt+f b
movement=$(await_window "^Bewegung$")
eval "$(xdotool getwindowgeometry --shell "$movement")"
xdotool mousemove $((X + 328 - 184)) $((Y + 460 - 115)) click 1
sleep 0.5
keys ctrl+a
xdotool type --delay 20 "10000"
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
# editor's preset segments again and again; "Vector" again stops it.
menu alt+f b
movement=$(await_window "^Bewegung$")
click_in "$movement" 219 49  # "Path"
shot probex-15-path-test-chosen 0.5
keys Return
sleep 4
shot probex-16-path-test-running 0
keys Return
menu alt+f b
movement=$(await_window "^Bewegung$")
click_in "$movement" 29 49  # "Vector"
keys Return
sleep 2
shot probex-17-path-test-switched-off
keys Return

# Mtcl_Status (its mnemonic is the menu's only "m": it opens at once).
menu alt+f m
sleep 2
shot probex-18-motion-status
newest Escape

# Dll > Freilassen ends the channel.
menu alt+f Right f
sleep 1
shot probex-19-exit-dialog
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
LC_ALL=C.UTF-8 xdotool type --delay 20 ", geprüft"
shot corvel-02-remark 0.5
keys Return
sleep 1
menu ctrl+s
sleep 2
shot corvel-03-saved
grep -q "geprüft" "$work/machine.ini" || echo "the remark was not saved" >&2

# Test > CAN-Bus scannen: the menu first, then the scan's log, which lists
# every node of the bus, the handwheel gateway among them.
menu alt+t
shot corvel-04-test-menu 0.5
keys Up Up Up Return
sleep 50
iconify_info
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
iconify_info
shot corvel-07-sdo-dialog 1
newest alt+l
sleep 2
shot corvel-08-sdo-read 0
newest Escape
sleep 2
menu alt+e Return
sleep 1

# Test > Diagnose: the controller's status in the library's dialog,
# saved as an entry of the diagnosis log.
menu alt+t Up Up Up Up Return
await_window "^CNC_Status" >/dev/null
iconify_info
shot corvel-09-diagnosis 1
newest alt+s
sleep 1
newest alt+q
sleep 1

# Test > Diagnose-Datei anzeigen: the status log viewer with the entry
# just saved.
menu alt+t Up Up Return
await_window "^CNC_Status" >/dev/null
newest alt+d
sleep 2
newest ctrl+a
xdotool type --delay 20 "$log_file"
keys Return
shot corvel-10-status-log-viewer 2
newest Escape
sleep 1
restore_log

# ? > Inhalt: no browser on this screen, so the box names the page.
menu alt+question Return
sleep 1
shot corvel-11-help
newest Return

# Konfiguration > CAN: a notice first, then the property sheet.
menu alt+k Down Down Return
sleep 1
shot corvel-12-can-notice
newest Return
sleep 1
shot corvel-13-can-sheet
sheet=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1)
click_in "$sheet" 480 259  # "Abbrechen"
sleep 1

quit_program "$corvel" Corvel
echo
echo "Screenshots: $output"
