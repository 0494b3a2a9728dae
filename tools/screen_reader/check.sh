#!/usr/bin/env bash
# Runs the built program under Orca, headless, and prints what Orca said:
# a private D-Bus session, Xvfb, the AT-SPI bus and Orca with speech off (its
# debug log still holds every utterance). Opens the first exercise, plays the
# note and answers six times.   tools/screen_reader/check.sh build/bin/tonavelle
set -euo pipefail
program=$(readlink -f "${1:?usage: check.sh PROGRAM}")
if [ -z "${TONAVELLE_IN_SESSION:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  TONAVELLE_IN_SESSION="$work" dbus-run-session -- "$0" "$program"
  exit
fi
work=$TONAVELLE_IN_SESSION
export DISPLAY=:${TONAVELLE_DISPLAY:-93}
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1.5
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
sleep 1
gsettings set org.gnome.desktop.a11y.applications screen-reader-enabled true 2>/dev/null || true
orca --replace -d speech --debug-file="$work/orca.log" >/dev/null 2>&1 &
orca=$!
sleep 4
"$program" >/dev/null 2>&1 &
app=$!
menu=
for _ in $(seq 40); do
  menu=$(xdotool search --onlyvisible --name "Tonavelle absolue" 2>/dev/null | head -1) && [ -n "$menu" ] && break
  sleep 0.25
done
xdotool windowfocus --sync "$menu"; sleep 2
xdotool mousemove --window "$menu" 450 58 click 1; sleep 3 # "Deux notes avec octave"
exercise=$(xdotool search --onlyvisible --name "Deux notes avec octave" | head -1)
xdotool windowfocus --sync "$exercise"; sleep 2
for answer in a d a d a d; do
  xdotool key space; sleep 2
  xdotool key "$answer"; sleep 3
done
kill "$app" "$orca" 2>/dev/null || true
sleep 1
kill "$xvfb" 2>/dev/null || true
grep -a "SPEECH OUTPUT" "$work/orca.log" | sed 's/^[0-9:.]* - SPEECH OUTPUT: //; s/{.*}$//'
