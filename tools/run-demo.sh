#!/usr/bin/env bash
# Runs the demo: morvane-server on loopback with content/demo, then the reader on it.
#   tools/run-demo.sh BUILD_DIR        (make run calls it with build/release)
# The server stops when the reader exits, or on Ctrl-C.
#   tools/run-demo.sh --display-check  only the check for a display (make run, before building)
set -euo pipefail
# The reader is a window: without a display there is nothing to run the demo in.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset). The reader opens a" \
    "window: run it from a desktop session, or under a virtual one (xvfb-run make run)." >&2
  exit 3
fi
[ "${1:-}" = --display-check ] && exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: run-demo.sh BUILD_DIR}" && pwd)
server="$build/bin/morvane-server"
reader="$build/bin/morvane"
[ -x "$server" ] || { echo "run-demo: $server is not built" >&2; exit 1; }

data="${MORVANE_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/morvane}"
mkdir -p "$data"
log="$data/server.log"

# The server picks a free port and prints it on its first line.
fifo=$(mktemp -u "${TMPDIR:-/tmp}/morvane-demo.XXXXXX")
mkfifo "$fifo"
# The web reader too, when it is built (make web).
web=()
[ -f "$root/build/web/morvane.html" ] && web=(--web "$root/build/web")
"$server" --content "$root/content/demo" --db "$data/server.db" --listen 127.0.0.1:0 "${web[@]}" \
  >"$fifo" 2>>"$log" &
pid=$!
stop() {
  trap - EXIT INT TERM
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -f "$fifo"
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

exec 3<"$fifo"
if ! read -r -t 10 first <&3; then
  echo "run-demo: the server did not start; see $log" >&2
  exit 1
fi
port=$(sed -n 's|.*127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$first")
api="http://127.0.0.1:$port/"
echo "morvane-server: $api (content/demo, events in $data/server.db, log in $log)"
echo "  catalogue: curl '${api}api/v1/series/1/?lang=en&platform=0&v=1&availability=3'"
if [ ${#web[@]} -gt 0 ]; then
  echo "  web reader: ${api}read/"
else
  echo "  web reader: not built (make web)"
fi
cat <&3 >/dev/null &

if [ -x "$reader" ]; then
  # The reader's exit status is the demo's (3: no window could open); the server stops after it.
  status=0
  "$reader" --set "apiBase=$api" || status=$?
  exit "$status"
else
  echo "run-demo: $reader is not built yet; the server runs until Ctrl-C."
  wait "$pid" || true
fi
