#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs one command inside a private desktop media session: its own session
# bus, a PipeWire daemon with WirePlumber, and a moving-pattern screen node,
# all under a fresh XDG_RUNTIME_DIR in RUNDIR. Everything started here is
# ended by process ID when the command returns (or the script is killed).
#
#   pipewire_session.sh RUNDIR PRODUCER -- COMMAND [ARGS...]
#
# PRODUCER is the pattern_producer program. The command sees
#   DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR   the private session
#   ORVENDEL_TEST_PIPEWIRE=1                    the session is up
#   ORVENDEL_TEST_SESSION_SKIP=reason           instead, when a piece is missing
#   ORVENDEL_TEST_PIPEWIRE_NODE                 the pattern node's ID
# and its exit status is the script's. ORVENDEL_TEST_PATTERN_SIZE ("W H",
# default "640 480") sets the pattern's size.
#
# The daemons get their own HOME and XDG_* folders too, so that WirePlumber
# does not restore stream targets remembered from another run (it saves them
# under ~/.local/state and then refuses to link a stream whose remembered
# target is gone: "target not found ... destroy node").
set -uo pipefail

if [ "$#" -lt 4 ] || [ "$3" != "--" ]; then
  echo "usage: $0 RUNDIR PRODUCER -- COMMAND [ARGS...]" >&2
  exit 2
fi
rundir="$1"
producer="$2"
shift 3

pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
finish() {
  cleanup
  if [ -z "${ORVENDEL_KEEP_SESSION:-}" ]; then rm -rf "$rundir"; fi
}
trap finish EXIT
trap 'exit 143' TERM INT

command=("$@")
run_skipped() {
  cleanup
  trap - EXIT
  if [ -z "${ORVENDEL_KEEP_SESSION:-}" ]; then rm -rf "$rundir"; fi
  echo "pipewire_session: $1" >&2
  ORVENDEL_TEST_SESSION_SKIP="$1" exec "${command[@]}"
}

for tool in dbus-daemon pipewire wireplumber; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    run_skipped "$tool is not installed (scripts/setup installs it)"
  fi
done
if [ ! -x "$producer" ]; then
  run_skipped "the pattern producer $producer was not built (libpipewire-0.3-dev missing?)"
fi

rm -rf "$rundir"
mkdir -p "$rundir/run" "$rundir/home/config" "$rundir/home/state" "$rundir/home/data"
chmod 700 "$rundir/run"
log="$rundir/daemons.log"
: >"$log"

export XDG_RUNTIME_DIR="$rundir/run"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
daemon_env=(env HOME="$rundir/home" XDG_CONFIG_HOME="$rundir/home/config"
  XDG_STATE_HOME="$rundir/home/state" XDG_DATA_HOME="$rundir/home/data")
# As root without a login session, PipeWire would try to reach the system's
# realtime helper over the system bus; the private session has no use for it.
unset PIPEWIRE_REMOTE PULSE_SERVER

wait_for() { # seconds, test command...
  local limit=$(($1 * 20))
  shift
  for _ in $(seq 1 "$limit"); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# A bus of its own configuration: no activatable services, so that nothing
# installed on the machine (the real desktop portal among them) is started
# behind the test's back.
cat >"$rundir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$DBUS_SESSION_BUS_ADDRESS</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$rundir/bus.conf" --nofork --nopidfile >>"$log" 2>&1 &
pids+=($!)
wait_for 5 test -S "$XDG_RUNTIME_DIR/bus" || run_skipped "the session bus did not start (see $log)"

"${daemon_env[@]}" pipewire >>"$log" 2>&1 &
pids+=($!)
wait_for 5 test -S "$XDG_RUNTIME_DIR/pipewire-0" || run_skipped "PipeWire did not start (see $log)"

"${daemon_env[@]}" wireplumber >>"$log" 2>&1 &
pids+=($!)
# WirePlumber is ready once it has published the default metadata object.
wait_for 5 sh -c 'pw-cli ls Metadata 2>/dev/null | grep -q "metadata.name = \"default\""' ||
  run_skipped "WirePlumber did not start (see $log)"

# shellcheck disable=SC2086 # two numbers
"$producer" ${ORVENDEL_TEST_PATTERN_SIZE:-640 480} >"$rundir/producer.out" 2>>"$log" &
pids+=($!)
wait_for 5 grep -qs '^node ' "$rundir/producer.out" ||
  run_skipped "the pattern producer published no node (see $log)"
ORVENDEL_TEST_PIPEWIRE_NODE="$(awk '/^node /{print $2; exit}' "$rundir/producer.out")"
export ORVENDEL_TEST_PIPEWIRE_NODE
export ORVENDEL_TEST_PIPEWIRE=1

"${command[@]}"
status=$?
exit $status
