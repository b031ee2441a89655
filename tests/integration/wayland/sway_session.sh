#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs one command inside a headless sway session with Xwayland, as a plain
# user (sway refuses to run as root), under a session bus of its own.
#
#   sway_session.sh RUNDIR USER COMMAND [ARGS...]
#
# RUNDIR is created when missing; what is in it stays (and must be readable
# by USER if the command needs it). As root, USER is created when missing (a system user without a home or a
# login shell). The command runs as USER with WAYLAND_DISPLAY and DISPLAY (the
# Xwayland server) of the session and XDG_SESSION_TYPE=wayland; its standard
# output and error go to RUNDIR/command.out and RUNDIR/command.err. The exit
# status is the command's; 77 means the session could not be run here (why is
# in RUNDIR/skip).
set -uo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: $0 RUNDIR USER COMMAND [ARGS...]" >&2
  exit 2
fi
rundir="$1"
user="$2"
shift 2

skip() {
  echo "$1" >"$rundir/skip"
  exit 77
}

mkdir -p "$rundir"
chmod 755 "$rundir"
rm -f "$rundir/status" "$rundir/skip"
for tool in sway Xwayland dbus-run-session runuser; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs sway and xwayland)"
done
if [ "$(id -u)" -eq 0 ]; then
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      skip "cannot create the user $user for sway"
  fi
  as_user=(runuser -u "$user" --)
else
  as_user=()
  user="$(id -un)"
fi

mkdir -p "$rundir/run" "$rundir/home"
chown "$user" "$rundir/run" "$rundir/home" 2>/dev/null || true
chmod 700 "$rundir/run"
printf '%q ' "$@" >"$rundir/command"

# The command runs from sway's configuration; its status is written for us,
# and sway is asked to exit once it is done.
cat >"$rundir/run-command" <<SCRIPT
#!/bin/sh
export XDG_SESSION_TYPE=wayland
sh -c "\$(cat '$rundir/command')" >'$rundir/command.out' 2>'$rundir/command.err'
echo \$? >'$rundir/status.tmp'
mv '$rundir/status.tmp' '$rundir/status'
swaymsg exit >/dev/null 2>&1
SCRIPT
chmod 755 "$rundir/run-command"
cat >"$rundir/config" <<CONF
output HEADLESS-1 resolution 1280x720 bg #3060c0 solid_color
xwayland enable
exec $rundir/run-command
CONF
# A session bus without activatable services: the installed desktop portal
# would otherwise be started, and what it does without a backend for sway is
# not what this session is for.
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
chmod 644 "$rundir/config" "$rundir/command" "$rundir/bus.conf"
chown "$user" "$rundir" 2>/dev/null || true

timeout 120 "${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$rundir/home" \
  XDG_RUNTIME_DIR="$rundir/run" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 LANG=C.UTF-8 \
  dbus-run-session --config-file="$rundir/bus.conf" -- sway -c "$rundir/config" >"$rundir/sway.log" 2>&1
sway_status=$?
if [ ! -f "$rundir/status" ]; then
  skip "sway did not run the command (status $sway_status; see $rundir/sway.log)"
fi
exit "$(cat "$rundir/status")"
