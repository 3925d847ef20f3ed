#!/usr/bin/env bash
# Makes profiles with the real browsers for the profile import tests, and quits the browsers:
#   scripts/browser-profiles.sh start DIR firefox|chromium SEED
#   scripts/browser-profiles.sh stop DIR firefox|chromium
# start gives a new profile of Debian's firefox-esr (registered in DIR/firefox/home's
# profiles.ini by the browser itself) or chromium (DIR/chromium/home/.config/chromium) the
# bookmarks file SEED to import at its first start, starts the browser headless and leaves it
# running; it prints the profile folder. The test then reads the profile while the browser runs.
# stop quits the browser as a user would (Firefox exports its bookmarks to bookmarks.html in the
# profile as it quits), or kills it after 30 s.
# Nothing reaches out: every service that would call the network is turned off, and the network
# here is closed anyway. Each browser runs at most 5 minutes. start exits 77 when the browser is
# not installed or can't run here (Chromium's first-run import is given its preferences in a
# private mount namespace, which needs root). With QUILLMERE_SERVERS_OWNER set to a process id,
# the browser stops when that process ends.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
action=${1:-} dir=${2:-} browser=${3:-}
usage() { echo "usage: $0 start DIR firefox|chromium SEED | stop DIR firefox|chromium" >&2; exit 2; }
[ -n "$action" ] && [ -n "$dir" ] && { [ "$browser" = firefox ] || [ "$browser" = chromium ]; } || usage

# shellcheck source=scripts/server-processes.sh
. "$here/scripts/server-processes.sh"

run=$dir/$browser/run
home=$dir/$browser/home

# Asks Firefox, through its remote protocol (Marionette) on 127.0.0.1:PORT, to quit as a user
# would. Gives up after 20 s.
marionette_quit() {
  $python - "$1" <<'EOF'
import json, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
def recv():
    head = b""
    while not head.endswith(b":"):
        b = s.recv(1)
        if not b: raise SystemExit(1)
        head += b
    size = int(head[:-1]); body = b""
    while len(body) < size:
        b = s.recv(size - len(body))
        if not b: raise SystemExit(1)
        body += b
    return json.loads(body)
def send(message):
    body = json.dumps(message).encode()
    s.sendall(str(len(body)).encode() + b":" + body)
recv()
send([0, 1, "WebDriver:NewSession", {"capabilities": {}}]); recv()
send([0, 2, "Marionette:Quit", {"flags": ["eAttemptQuit"]}]); recv()
EOF
}

# Waits until PID has ended, up to SECONDS; then kills it.
wait_gone() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    # A process that ended but was not yet reaped counts as gone.
    if ! kill -0 "$pid" 2>/dev/null || grep -q '^[^)]*) Z' "/proc/$pid/stat" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  stop_pid "$pid"
}

if [ "$action" = stop ]; then
  [ -f "$run/pid" ] || exit 0
  pid=$(cat "$run/pid")
  if [ "$browser" = firefox ] && [ -f "$run/port" ]; then
    marionette_quit "$(cat "$run/port")" >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null
  else
    kill -TERM "$pid" 2>/dev/null  # Chromium quits as a user would on TERM
  fi
  wait_gone "$pid" 30
  [ -f "$run/watch.pid" ] && kill "$(cat "$run/watch.pid")" 2>/dev/null
  rm -f "$run/pid" "$run/port" "$run/watch.pid"
  exit 0
fi
[ "$action" = start ] && [ $# -eq 4 ] || usage
seed=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
[ -f "$seed" ] || { echo "no bookmarks file $4" >&2; exit 2; }
mkdir -p "$run" "$home"

if [ "$browser" = firefox ]; then
  command -v firefox-esr >/dev/null || { echo "firefox-esr is not installed (scripts/setup.sh installs it)" >&2; exit 77; }
  # The browser registers the profile itself, in the profiles.ini a user's installation has.
  HOME=$home timeout 60 firefox-esr --headless -CreateProfile quillmere-test >"$run/create.log" 2>&1
  profile=$(ls -d "$home"/.mozilla/firefox/*.quillmere-test "$home"/.config/mozilla/firefox/*.quillmere-test 2>/dev/null | head -1)
  [ -n "$profile" ] || { cat "$run/create.log" >&2; exit 1; }
  cp "$seed" "$profile/bookmarks.html"
  port=$($python -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$profile/user.js" <<EOF
// Take bookmarks.html at the first start; write it again when quitting.
user_pref("browser.places.importBookmarksHTML", true);
user_pref("browser.bookmarks.autoExportHTML", true);
user_pref("marionette.port", $port);
// Nothing that would reach out.
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("services.settings.server", "http://127.0.0.1:9/");
EOF
  HOME=$home setsid timeout -k 10 300 firefox-esr --headless --no-remote --marionette \
    --profile "$profile" about:blank >"$run/browser.log" 2>&1 </dev/null &
  echo $! >"$run/pid"
  echo "$port" >"$run/port"
  watch_owner "$run/watch.pid" bash "$0" stop "$dir" firefox
  # Up once its remote protocol answers.
  for _ in $(seq 600); do
    $python -c "import socket; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null && break
    kill -0 "$(cat "$run/pid")" 2>/dev/null || { cat "$run/browser.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "$profile"
  exit 0
fi

# Chromium
binary=/usr/lib/chromium/chromium
[ -x "$binary" ] || { echo "chromium is not installed (scripts/setup.sh installs it)" >&2; exit 77; }
[ "$(id -u)" = 0 ] && command -v unshare >/dev/null ||
  { echo "Chromium's first-run import is set up in a private mount namespace: root only" >&2; exit 77; }
# Debian's chromium reads its first-run preferences from /etc/chromium/master_preferences only:
# the browser gets ours there, in a mount namespace of its own; the machine's file is untouched.
cat >"$run/preferences.json" <<EOF
{"distribution": {"import_bookmarks_from_file": "$seed", "import_bookmarks": false,
                  "make_chrome_default_for_user": false, "skip_first_run_ui": true,
                  "suppress_first_run_bubble": true},
 "browser": {"has_seen_welcome_page": true, "check_default_browser": false}}
EOF
unshare --mount --propagation private true 2>/dev/null ||
  { echo "no private mount namespace can be made here" >&2; exit 77; }
profile=$home/.config/chromium
HOME=$home setsid unshare --mount --propagation private sh -c '
  mount --bind "$1" /etc/chromium/master_preferences || exit 1
  shift
  exec timeout -k 10 300 "$@"' sh "$run/preferences.json" \
  "$binary" --headless --force-first-run --no-sandbox --disable-gpu --disable-quic \
  --disable-background-networking --disable-component-update --disable-sync \
  --disable-default-apps --no-default-browser-check --user-data-dir="$profile" about:blank \
  >"$run/browser.log" 2>&1 </dev/null &
echo $! >"$run/pid"
watch_owner "$run/watch.pid" bash "$0" stop "$dir" chromium
# Up once it wrote its list of profiles.
for _ in $(seq 600); do
  [ -f "$profile/Local State" ] && break
  kill -0 "$(cat "$run/pid")" 2>/dev/null || { cat "$run/browser.log" >&2; exit 1; }
  sleep 0.1
done
echo "$profile"
