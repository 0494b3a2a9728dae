#!/usr/bin/env bash
# Listens to the menu and an exercise under Orca, from the keyboard alone
# (tools/screen_reader/check.sh: an exercise's button read in flat review, the
# options ticked by their keys, the exercise opened by its digit, a play and an
# answer six times) and checks Orca's speech: the button's key told with its
# name; after each answer key exactly one utterance, the mark first and both
# counts, « Juste, 3 sur 4. »; after each play key nothing but Orca's echo of
# the key. Exits 77 (skipped) when Orca or
# a program the check needs is not installed, or when the user's own Orca runs
# (Orca runs once per user, and the check stops no screen reader).
#   tests/desktop/screen_reader_test.sh PROGRAM
set -uo pipefail
program=${1:?usage: screen_reader_test.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
for tool in orca Xvfb xdotool dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# Orca runs once per user: one such check at a time on this machine.
exec 9>"${TMPDIR:-/tmp}/tonavelle-orca-$(id -u).lock"
if ! flock -w 240 9; then
  echo "FAIL: another listening check held Orca for 240 s"
  exit 1
fi
# The check brings its own session and accessibility buses: Orca not running
# through there is a failure of the moment (another Orca started beside it),
# tried once more after a pause of its own, then a failure.
for attempt in 1 2; do
  speech=$("$here/../../tools/screen_reader/check.sh" "$program" 2>/dev/null 9>&-)
  status=$?
  [ $status -eq 3 ] || break
  echo "Orca did not run through (attempt $attempt)"
  sleep $((RANDOM % 10 + 1))
done
if [ $status -eq 3 ]; then
  echo "FAIL: Orca did not run through, twice"
  exit 1
fi
# Orca runs once per user, and the check stops no screen reader of the user's.
if [ $status -eq 4 ]; then
  echo "skipped: another Orca of this user ran through 90 s; the check does not stop it"
  exit 77
fi
echo "Orca said:"
printf '%s\n' "$speech"
if ! grep -q "Tonavelle absolue" <<<"$speech"; then
  echo "FAIL: Orca ran and said nothing of the program"
  exit 1
fi
# « Deux notes avec octave », its role, then its key: in the same utterance
# (Orca 43), or in the next one (Orca 48), before the options' keys are typed.
if ! grep -Eq "^'Deux notes avec octave [^']* 2\.?' *\$" <<<"$speech" &&
  ! grep -A1 -E "^'Deux notes avec octave [^']*button\.?' *\$" <<<"$speech" | grep -Eq "^'2\.?' *\$"; then
  echo "FAIL: Orca did not tell « Deux notes avec octave » with its key, 2"
  exit 1
fi
for option in "Afficher note" "Afficher instrument" "Afficher couleur"; do
  if ! grep -qx "ticked: $option" <<<"$speech"; then
    echo "FAIL: « $option » was not ticked by its key"
    exit 1
  fi
done
# An utterance is one quoted line; Orca echoes a typed key as 'a' or 'space'.
awk -v q="'" '
  function fail(why) { print "FAIL: " why; failed = 1 }
  function close_key() {
    if (key == "space" && said > 0) fail("the play key was followed by " said " utterance(s)")
    if (key == "answer" && said != 1) fail("answer " answers " was followed by " said " utterances, not one")
  }
  {
    line = $0; sub("^" q, "", line); sub(q "[ ]*$", "", line)
    sub(/ $/, "", line)  # Orca 43 echoes a key with a space after it
    if (line == "space") { close_key(); key = "space"; said = 0; next }
    if (line == "a" || line == "d" || line == "g") { close_key(); key = "answer"; said = 0; answers++; next }
    if (key == "") next
    said++
    if (key == "answer") {
      text = line; sub("^notification ", "", text)  # Orca 43 names a notification role first
      if (match(text, /^(Juste|Faux), [0-9]+ sur [0-9]+\.$/) == 0) { fail("answer " answers " was read as: " line); next }
      split(text, w, /[ ,.]+/)
      if (w[4] != answers) fail("answer " answers " was told as " w[4] " answers")
      if (w[2] < right || w[2] > right + 1 || w[2] > w[4]) fail("answer " answers " told " w[2] " right answers after " right)
      if ((w[1] == "Juste") != (w[2] == right + 1)) fail("answer " answers ": the mark and the count disagree")
      right = w[2]
    }
  }
  END {
    close_key()
    if (answers != 6) fail("Orca echoed " answers + 0 " answer keys, not 6")
    if (!failed) print "six answers, one short utterance each, and silent play keys"
    exit failed
  }' <<<"$speech"
