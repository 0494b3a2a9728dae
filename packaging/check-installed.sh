#!/usr/bin/env bash
# Installs the package with apt on a clean Debian 12 or 13 system (as root), starts
# the installed program under Xvfb from the menu's command, waits for its menu,
# quits it with its key "f" (« &FIN ») and reports its exit code.
#   packaging/check-installed.sh ./tonavelle_1.2.6.0_amd64.deb
set -euo pipefail
deb=$(readlink -f "${1:?usage: check-installed.sh PACKAGE.deb}")
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "$deb" >/dev/null
echo "installed: $(dpkg-query -W tonavelle)"
apt-get install -y -qq xvfb xauth xdotool x11-utils >/dev/null
Xvfb :7 -screen 0 1280x1024x24 >/dev/null 2>&1 &
sleep 2
export DISPLAY=:7
cd /
tonavelle &
pid=$!
win=
for _ in $(seq 40); do
  win=$(xdotool search --onlyvisible --name "Tonavelle absolue" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.25
done
[ -n "$win" ] || { echo "no menu window"; exit 1; }
echo "menu shown: $(xwininfo -id "$win" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
xdotool windowfocus --sync "$win"
xdotool key f
status=0
wait "$pid" || status=$?
echo "tonavelle exited $status"
exit "$status"
