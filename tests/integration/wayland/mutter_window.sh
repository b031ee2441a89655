#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the window in a headless GNOME compositor (mutter, one virtual
# monitor, no Xwayland) under a session bus of its own, until it has logged
# its window handle or 20 seconds have passed, then ends both by process ID.
#
#   mutter_window.sh RUNDIR ORVENDEL
#
# The window's standard error goes to RUNDIR/app.err, mutter's output to
# RUNDIR/mutter.log. Exit status 77 (why in RUNDIR/skip): mutter cannot run
# here.
set -uo pipefail
rundir="$1"
orvendel="$2"
mkdir -p "$rundir/run"
chmod 700 "$rundir/run"
skip() {
  echo "$1" >"$rundir/skip"
  exit 77
}
command -v mutter >/dev/null 2>&1 || skip "mutter is not installed (scripts/setup installs it)"
# A bus without activatable services: nothing installed on the machine (the
# desktop portal) is started behind the test's back.
cat >"$rundir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$rundir/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
cat >"$rundir/inner.sh" <<'INNER'
rundir="$1"; orvendel="$2"
mutter --headless --virtual-monitor 1280x720 --wayland --no-x11 \
  --wayland-display orvendel-gnome >"$rundir/mutter.log" 2>&1 &
mutter=$!
for _ in $(seq 1 200); do
  [ -S "$XDG_RUNTIME_DIR/orvendel-gnome" ] && break
  kill -0 "$mutter" 2>/dev/null || break
  sleep 0.05
done
if [ ! -S "$XDG_RUNTIME_DIR/orvendel-gnome" ]; then
  kill "$mutter" 2>/dev/null; wait "$mutter" 2>/dev/null
  exit 77
fi
env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=orvendel-gnome XDG_SESSION_TYPE=wayland \
  XDG_CURRENT_DESKTOP=GNOME "$orvendel" --test-sources >"$rundir/app.out" 2>"$rundir/app.err" &
app=$!
for _ in $(seq 1 400); do
  grep -qs "Window handle\|exports no window handles" "$rundir/app.err" && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.05
done
kill -TERM "$app" 2>/dev/null; wait "$app" 2>/dev/null
kill -TERM "$mutter" 2>/dev/null; wait "$mutter" 2>/dev/null
exit 0
INNER
XDG_RUNTIME_DIR="$rundir/run" timeout 60 dbus-run-session --config-file="$rundir/bus.conf" -- \
  bash "$rundir/inner.sh" "$rundir" "$orvendel"
status=$?
if [ "$status" -eq 77 ]; then
  skip "mutter could not run here: $(tail -c 600 "$rundir/mutter.log" 2>/dev/null)"
fi
exit "$status"
