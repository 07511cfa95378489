#!/usr/bin/env bash
# Photographs Probex and Corvel as a user meets them: a virtual screen of
# 1024 x 768 (Xvfb), the driver host on the default machine, and a scripted
# user session typed and clicked with xdotool. Probex initialises the
# library from the example configuration, resets, homes, moves, shows both
# status bars and the status dialog; Corvel opens the example, scans the
# bus, opens a sheet, the status log viewer and its help. Every step leaves
# a picture of the whole screen.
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

# A namespace, settings and runtime folder of our own: the session never
# meets tests, other sessions or the user's own settings.
work=$(mktemp -d)
export VANTOR_NAMESPACE="screens-$$"
export VANTOR_USER_SETTINGS="$work/user.json"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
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
  rm -rf "$work"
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
# Keys for the newest window on screen (a dialog or a box just opened).
newest() {
  focus "$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1)"
  keys "$@"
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
# it shows its information window. Photographed, then moved aside.
if info=$(await_window "^Info$"); then
  shot vigilo-01-info-without-tray 0.5
  xdotool windowmove "$info" 600 470
fi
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
sleep 20
shot probex-09-homed
keys Return
sleep 2
shot probex-10-after-homing-slider

# Bewegung: slot 1 with its defaults.
menu alt+f b
sleep 1
shot probex-11-movement
keys Return
sleep 6
shot probex-12-moved
keys Return

# Mtcl_Status.
menu alt+f m Return
sleep 1
shot probex-13-motion-status
keys Escape

# Dll > Freilassen ends the channel.
menu alt+f Right f
sleep 1
shot probex-14-exit-dialog
keys Return
sleep 4
keys Return
kill -TERM "$probex" 2>/dev/null || true
wait "$probex" 2>/dev/null || true

echo "Corvel:"
"$bin/Corvel" "$work/machine.ini" >"$work/corvel.log" 2>&1 &
corvel=$!
started+=($corvel)
window=$(await_window "Corvel")
focus "$window"
shot corvel-01-example-open 2
# A file that lacks a key of the current schema makes Corvel say so in a
# box first; its main window is the one left once a box is answered.
newest Return
sleep 1
frame=$(await_window "Corvel")
focus "$frame"
shot corvel-01-example-opened 0.5

# Konfiguration > Bemerkung.
menu alt+k Return
sleep 1
shot corvel-02-remark
newest Escape

# Test > CAN-Bus scannen: the menu first, then the scan's log.
menu alt+t
shot corvel-04-test-menu 0.5
keys Up Up Up Up Return
sleep 25
shot corvel-05-bus-scan

# Test > Diagnose-Datei anzeigen: the status log viewer.
menu alt+t Up Up Up Return
sleep 2
shot corvel-06-status-log-viewer
newest Escape
sleep 1
# ? > Inhalt: no browser on this screen, so the box names the page.
menu alt+question Return
sleep 1
shot corvel-07-help
newest Return
# Konfiguration > CAN: a property sheet, photographed last.
menu alt+k Down Down Return
sleep 1
shot corvel-08-can-sheet
newest Escape
kill -TERM "$corvel" 2>/dev/null || true
wait "$corvel" 2>/dev/null || true
echo
echo "Screenshots: $output"
