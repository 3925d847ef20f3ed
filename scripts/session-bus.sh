#!/usr/bin/env bash
# A private D-Bus session bus for the tests, with nothing on it: a test brings the services it
# talks to (a fake notification service, say). Everything in DIR.
#   scripts/session-bus.sh start DIR   prints the bus address for DBUS_SESSION_BUS_ADDRESS
#   scripts/session-bus.sh stop DIR
# start exits 77 when dbus-daemon is missing. With QUILLMERE_SERVERS_OWNER set to a process id,
# the bus stops when that process ends (after 15 minutes in any case).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

# shellcheck source=scripts/server-processes.sh
. "$here/scripts/server-processes.sh"

if [ "$action" = stop ]; then
  for name in watchdog dbus; do
    [ -f "$dir/$name.pid" ] && stop_pid "$(cat "$dir/$name.pid")"
    rm -f "$dir/$name.pid"
  done
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
command -v dbus-daemon >/dev/null || { echo "not installed: dbus-daemon (scripts/setup.sh)" >&2; exit 77; }

mkdir -p "$dir/run"
chmod 700 "$dir/run"
bus=$dir/run/bus
# No service is started on demand: only what the test puts on the bus answers.
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
echo $! >"$dir/dbus.pid"
watch_owner "$dir/watchdog.pid" "$here/scripts/session-bus.sh" stop "$dir"
for _ in $(seq 200); do
  if [ -S "$bus" ]; then
    echo "unix:path=$bus"
    exit 0
  fi
  sleep 0.05
done
echo "the session bus did not come up; log in $dir" >&2
"$0" stop "$dir"
exit 1
