#!/usr/bin/env bash
# Runs the built program under Orca, headless, and prints what Orca said:
# a private D-Bus session, Xvfb, the AT-SPI bus and Orca with speech off (its
# debug log still holds every utterance). From the keyboard alone: reads the
# first exercise's button in flat review, ticks the three display options by
# their keys, opens that exercise by its digit, plays the note and answers six
# times.   tools/screen_reader/check.sh build/bin/tonavelle
set -euo pipefail
program=$(readlink -f "${1:?usage: check.sh PROGRAM}")
if [ -z "${TONAVELLE_IN_SESSION:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  TONAVELLE_IN_SESSION="$work" dbus-run-session -- "$0" "$program"
  exit
fi
work=$TONAVELLE_IN_SESSION
# The servers and the program end with the check, however it ends.
trap 'kill $(jobs -p) 2>/dev/null' EXIT
# On the X server, whatever platform the caller's environment names (the test
# suite's is offscreen, which no screen reader sees).
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 SDL_AUDIODRIVER=dummy
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# On a display number no other server holds, which Xvfb picks and writes down.
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
sleep 0.5
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
sleep 1
gsettings set org.gnome.desktop.a11y.applications screen-reader-enabled true 2>/dev/null || true
# Orca runs once per user: another (the user's own screen reader, or another
# such check) would make ours quit, and --replace would kill it. Ours waits
# for it to end.
other_orca() {
  local comm name
  for comm in /proc/[0-9]*/comm; do
    [ -O "${comm%/comm}" ] || continue
    { read -r name <"$comm"; } 2>/dev/null || continue
    [ "$name" = orca ] && return 0
  done
  return 1
}
waited=$((SECONDS + 90))
while other_orca && [ $SECONDS -lt $waited ]; do sleep 1; done
if other_orca; then
  echo "another Orca of this user runs: the check does not stop it"
  exit 4
fi
orca -d speech --debug-file="$work/orca.log" >/dev/null 2>&1 &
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
# Flat review (Orca's desktop layout, Num Lock off: the keypad's own keysyms,
# which xdotool types without Num Lock) from the window's top, word by word,
# each control read whole, up to "Deux notes avec octave".
xdotool keydown Insert key KP_Home keyup Insert; sleep 1
for _ in $(seq 30); do
  xdotool keydown Insert key KP_Begin keyup Insert; sleep 1
  grep -aq "SPEECH OUTPUT: 'Deux notes avec octave" "$work/orca.log" 2>/dev/null && break
  xdotool key KP_Right; sleep 0.5
done
# « Afficher note », « Afficher instrument », « Afficher couleur »: the letter,
# the reference notes and the colour picture shown, which must not be pushed.
for key in n i c; do xdotool key "$key"; sleep 1; done
xdotool key 2 # "Deux notes avec octave"
exercise=
for _ in $(seq 40); do
  exercise=$(xdotool search --onlyvisible --name "Deux notes avec octave" 2>/dev/null | head -1) &&
    [ -n "$exercise" ] && break
  sleep 0.25
done
sleep 1
xdotool windowfocus --sync "$exercise"; sleep 2
for answer in a d a d a d; do
  xdotool key space; sleep 2
  xdotool key "$answer"; sleep 3
done
# On a busy machine Orca runs seconds behind the keys: it is given up to 30 s
# to tell the sixth answer, then a moment for anything it would say after it.
for _ in $(seq 60); do
  grep -aq "sur 6\." "$work/orca.log" 2>/dev/null && break
  sleep 0.5
done
sleep 2
# Exit 3 when Orca did not run through.
kill -0 "$orca" 2>/dev/null || exit 3
kill "$app" "$orca" 2>/dev/null || true
sleep 1
kill "$xvfb" 2>/dev/null || true
[ -s "$work/orca.log" ] || exit 3
# What Orca spoke, in order. An announcement (Orca 45 and later, from Qt 6.8 on)
# Orca speaks as a message, which with speech off leaves the event in its log
# but no words: the event's text stands for them.
# A box ticked shows as "ticked: " and its name (Orca 43 logs it as
# "[check box | NAME] (1,0,", Orca 48 as "for [check box: 'NAME'] ... (1, 0,").
grep -a -e "SPEECH OUTPUT" -e "Queueing object:announcement" \
  -e "EVENT MANAGER: Queueing object:state-changed:checked .*(1, *0," "$work/orca.log" |
  sed -e 's/^[0-9:.]* - SPEECH OUTPUT: //; s/{.*}$//' \
      -e "s/^.*Queueing object:announcement .*([0-9]*, [0-9]*, \(.*\))\$/'\\1'/" \
      -e "s/^.*Queueing object:state-changed:checked \(for \)\{0,1\}\[check box\(: '\| | \)\([^]']*\)'\{0,1\}\].*\$/ticked: \3/"
